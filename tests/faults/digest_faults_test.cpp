// --hash and --verify where the tools and the faults are real: sha256sum and
// md5sum reading the printed lines, a read failing partway, targets that
// can't be read back, and a medium that changes what is written to it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fault_support.h"
#include "test_support.h"

namespace sliverton::faults {
namespace {

using test::FileSize;
using test::MakeFile;
using test::Pattern;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr std::uint64_t kGiB = 1 << 30;

// What `tool` (sha256sum, md5sum) prints first for the bytes the shell text
// writes; $1 is `file`.
std::string ToolDigest(const char* tool, const std::string& shell, const std::string& file) {
    Outcome o = RunProgram({"sh", "-c", shell + " | " + tool, "sh", file});
    EXPECT_EQ(o.exitCode, 0) << o.out;
    return o.out.substr(0, o.out.find(' '));
}

// The lines printed for a slice of a sparse source across 4 GiB, into a
// target whose name needs escaping, are what the checksum tools print for
// the same bytes, and they accept them for the target.
TEST(DigestToolsTest, ChecksumToolsAgreeAndAcceptThePrintedLines) {
    TempDir dir;
    const std::string src = dir / "sparse.bin", dst = dir / "a\\b\nc.bin";
    test::MakeSparseFile(src, 4 * kGiB + (1 << 20), 4 * kGiB - 3000, Pattern(4 * kGiB - 3000, 6000));
    const std::uint64_t from = 4 * kGiB - 5003, length = 12007;
    Outcome o = RunProgram({kCliPath, "--quiet", "--hash", "sha256,md5", "--", src, std::to_string(from),
                            "+" + std::to_string(length), dst});
    Report("--hash sha256,md5 of a slice across 4 GiB into a name with a backslash and a line break", o);
    ASSERT_EQ(o.exitCode, 0) << o.out;
    const std::string outcome = "Succeeded. " + std::to_string(length) + " bytes have been written.\n";
    ASSERT_EQ(o.out.rfind(outcome, 0), 0u) << o.out;
    const std::string sha256Line =
        o.out.substr(outcome.size(), o.out.find('\n', outcome.size()) + 1 - outcome.size());
    const std::string md5Line = o.out.substr(outcome.size() + sha256Line.size());

    const std::string slice =
        "tail -c +" + std::to_string(from + 1) + " \"$1\" | head -c " + std::to_string(length);
    EXPECT_EQ(sha256Line,
              "\\" + ToolDigest("sha256sum", slice, src) + "  " + dir.path() + "/a\\\\b\\nc.bin\n");
    EXPECT_EQ(md5Line, "\\" + ToolDigest("md5sum", slice, src) + "  " + dir.path() + "/a\\\\b\\nc.bin\n");

    WriteFile(dir / "sha256.txt", sha256Line);
    WriteFile(dir / "md5.txt", md5Line);
    Outcome check = RunProgram({"sha256sum", "--strict", "-c", dir / "sha256.txt"});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    check = RunProgram({"md5sum", "--strict", "-c", dir / "md5.txt"});
    EXPECT_EQ(check.exitCode, 0) << check.out;
}

// A read that fails partway: the digests are those of the bytes written,
// said so on standard error after the outcome.
TEST(DigestFaultTest, PartialSuccessPrintsTheDigestOfTheBytesWritten) {
    if (std::string why = StraceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const std::string src = dir / "src.bin", dst = dir / "out.bin";
    MakeFile(src, 3 << 20);
    std::vector<std::string> argv = Strace();
    argv.insert(argv.end(), {"-P", src, "-e", "trace=read", "-e", "inject=read:error=EIO:when=4+", kCliPath,
                             "--quiet", "--hash", "sha256", "--", src, "0", std::to_string(3 << 20), dst});
    Outcome o = RunProgram(argv);
    const std::int64_t written = FileSize(dst);
    Report("--hash sha256, EIO from the 4th read of the source on", o,
           "target " + std::to_string(written) + " bytes");
    EXPECT_EQ(o.exitCode, 2) << o.out;
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 3 << 20);
    const std::string count = std::to_string(written);
    EXPECT_EQ(o.out, "Error Error reading source file " + src + " ..\nPartial success. " + count +
                         " bytes have been written.\nDigests of the " + count +
                         " bytes written, not of the whole slice:\n" +
                         ToolDigest("sha256sum", "cat \"$1\"", dst) + "  " + dst + "\n");
    EXPECT_TRUE(ReadFile(dst) == Pattern(0, static_cast<std::uint64_t>(written)));
}

// A FIFO or a character device takes the slice, and --hash tells the digest
// of what it took; --verify can't read such a target back and is refused
// before anything is copied.
TEST(DigestFaultTest, TargetsThatCantBeReadBack) {
    TempDir dir;
    const std::string src = dir / "src.bin", fifo = dir / "fifo";
    MakeFile(src, 100000);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string want = ToolDigest("sha256sum", "head -c 70000 \"$1\" | tail -c 69990", src);

    Outcome o = RunProgram({kCliPath, "--quiet", "--hash", "sha256", "--", src, "10", "70000", "/dev/null"});
    EXPECT_EQ(o.exitCode, 0) << o.out;
    EXPECT_EQ(o.out, "Succeeded. 69990 bytes have been written.\n" + want + "  /dev/null\n");

    o = RunProgram(
        {"sh", "-c",
         "cat \"$2\" >\"$2.got\" & sleep 0.3; \"$1\" --quiet --hash sha256 -- \"$3\" 10 70000 \"$2\"; "
         "rc=$?; wait; exit $rc",
         "sh", kCliPath, fifo, src});
    EXPECT_EQ(o.exitCode, 0) << o.out;
    EXPECT_EQ(o.out, "Succeeded. 69990 bytes have been written.\n" + want + "  " + fifo + "\n");
    EXPECT_TRUE(ReadFile(fifo + ".got") == Pattern(10, 69990));

    for (const auto& [name, kind] :
         {std::pair<std::string, std::string>{"/dev/null", "a character device"}, {fifo, "a FIFO"}}) {
        // Nobody reads the FIFO now: opening it for the copy would fail or wait.
        o = RunProgram({kCliPath, "--quiet", "--verify", "--", src, "0", "10", name});
        EXPECT_EQ(o.exitCode, 64) << o.out;
        EXPECT_EQ(o.out, "sliverton-cli: --verify: DESTINATION " + name + " is " + kind +
                             ", which can't be read back after writing\n");
    }
}

struct MediumCase {
    const char* name;
    int flip;  // the byte of the target the medium inverts as it is written, -1 for none
};

class ChangingMediumTest : public ::testing::TestWithParam<MediumCase> {};

// --verify reads the target back from the medium: a byte changed on its way
// there is an error, and no success is told; a medium that keeps what it is
// given passes.
TEST_P(ChangingMediumTest, VerifyFindsWhatTheMediumChanged) {
    if (std::string why = FuseUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const MediumCase& c = GetParam();
    TempDir dir;
    const std::string src = dir / "src.bin", back = dir / "back", mnt = dir / "mnt";
    const std::uint64_t from = 777, length = 1 << 20;
    MakeFile(src, 3 << 20);
    ASSERT_EQ(::mkdir(back.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    Outcome o =
        RunProgram({"unshare", "-m", "--propagation", "private", "sh", "-c",
                    "/usr/bin/python3 \"$1\" \"$2\" \"$3\" \"$4\" >\"$2.log\" 2>&1 & pid=$!\n"
                    "i=0; until mountpoint -q \"$3\"; do\n"
                    "  i=$((i + 1)); [ $i -gt 100 ] && { kill $pid; cat \"$2.log\"; exit 99; }; sleep 0.1\n"
                    "done\n"
                    "\"$5\" --quiet --verify -- \"$6\" \"$7\" \"$8\" \"$3/out.bin\"; rc=$?\n"
                    "umount \"$3\"; wait $pid; exit $rc",
                    "sh", FLIP_FS_PATH, back, mnt, std::to_string(c.flip), kCliPath, src,
                    std::to_string(from), "+" + std::to_string(length)},
                   "", 60);
    if (o.exitCode == 99) GTEST_SKIP() << "the FUSE medium did not come up: " << o.out;
    Report(std::string("--verify onto a FUSE medium that ") +
               (c.flip < 0 ? "keeps what it is given" : "inverts byte " + std::to_string(c.flip)),
           o);
    std::string expected = Pattern(from, length);
    if (c.flip >= 0) {
        expected[static_cast<std::size_t>(c.flip)] =
            static_cast<char>(~expected[static_cast<std::size_t>(c.flip)]);
        EXPECT_EQ(o.exitCode, 3) << o.out;
        EXPECT_EQ(o.out,
                  "sliverton-cli: " + mnt + "/out.bin differs from the slice of " + src + " after writing\n");
    } else {
        EXPECT_EQ(o.exitCode, 0) << o.out;
        EXPECT_EQ(o.out, "Succeeded. " + std::to_string(length) + " bytes have been written.\n");
    }
    // What the medium holds, seen past it.
    EXPECT_TRUE(ReadFile(back + "/out.bin") == expected);
}

INSTANTIATE_TEST_SUITE_P(Fuse, ChangingMediumTest,
                         ::testing::Values(MediumCase{"InvertsAByte", 5000},
                                           MediumCase{"KeepsWhatItIsGiven", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sliverton::faults
