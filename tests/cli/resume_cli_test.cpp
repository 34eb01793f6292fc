// --resume from outside: what it says, what it refuses, and the target it
// leaves, with the digests and the read-back.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace sliverton {
namespace {

using test::Exists;
using test::MakeFile;
using test::Pattern;
using test::ProcessResult;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr std::int64_t kMiB = 1 << 20;

// Takes its own copy of the arguments, so one list can serve two runs, as in the digest test.
ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), SLIVERTON_CLI_PATH);
    return test::RunProcess(args);
}

// The slice of every case: 20 MiB + 3 bytes from 5000 on, in a source that
// holds them all.
constexpr std::int64_t kFrom = 5000, kLength = 20 * kMiB + 3;

// One row of the table. A missing target and an empty one are different starts, hence the
// optional. Both streams are compared whole once their placeholders are filled in, so "" means the
// stream must stay silent.
struct ResumeCase {
    const char* name;
    std::vector<std::string> options;
    std::optional<std::string> target;  // what DESTINATION holds first; nothing: it is missing
    int exitCode;
    const char* out;  // "$N" is the number of bytes this run writes
    const char* err;  // "$D" is DESTINATION
    bool becomesTheSlice;
};

// The first n bytes of the slice. MakeFile fills the source with the same pattern counted from
// position 0, so the slice begins with the pattern at kFrom, and Prefix(kLength) is all of it.
std::string Prefix(std::int64_t n) { return Pattern(kFrom, static_cast<std::uint64_t>(n)); }

class ResumeCliTest : public ::testing::TestWithParam<ResumeCase> {
protected:
    // Must stay the first member: src and dst are built from it, and members are initialized in
    // the order they are declared.
    TempDir dir;
    std::string src = dir / "src.bin";
    std::string dst = dir / "out.bin";
};

// The search goes on behind the inserted text, so a replacement that contains the sought text
// can't loop. The sought text must not be empty: it would be found at every position and the loop
// would never end.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

TEST_P(ResumeCliTest, GoesOnOrRefusesAndSaysSo) {
    const ResumeCase& c = GetParam();
    // 777 bytes follow the slice in the source, so a run that went past the slice's end would find
    // bytes to copy and the comparison below would tell.
    MakeFile(src, kFrom + kLength + 777);
    if (c.target) WriteFile(dst, *c.target);
    const std::int64_t had = c.target ? static_cast<std::int64_t>(c.target->size()) : 0;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--resume", src, std::to_string(kFrom), "+" + std::to_string(kLength), dst});
    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // What the target held need not be written again: for Prefix, 20971523 - 7340037 = 13631486
    // bytes remain. ZeroedTail spells its number out, because part of what it held is cut off and
    // written anew.
    EXPECT_EQ(r.out, Replace(c.out, "$N", std::to_string(kLength - had)));
    EXPECT_EQ(r.err, Replace(Replace(c.err, "$D", dst), "$S", src));
    if (c.becomesTheSlice) {
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print two strings of 20 MiB.
        EXPECT_TRUE(ReadFile(dst) == Prefix(kLength));
    } else if (c.target) {
        EXPECT_TRUE(ReadFile(dst) == *c.target) << "a refused target is left as it was";
    }
}

// 12 MiB of the slice with the last 3000 bytes zeroed. The zeros begin at 12582912 - 3000 =
// 12579912, which is 1096 bytes into the 4096-byte block at 12578816. The run keeps only what lies
// before that block and writes 20971523 - 12578816 = 8392707 bytes.
const std::string kSpoilt = Prefix(12 * kMiB).substr(0, 12 * kMiB - 3000) + std::string(3000, '\0');

// Runs that go on exit with 0, a target whose content or length rules it out gives 1, and options
// that exclude each other give 64. AnotherFile holds the pattern from position 0 instead of 5000,
// so its very first byte is wrong. The names end up in gtest's test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Table, ResumeCliTest,
    ::testing::Values(
        ResumeCase{"Missing", {}, std::nullopt, 0, "Succeeded. $N bytes have been written.\n", "", true},
        ResumeCase{"Prefix",
                   {},
                   Prefix(7 * kMiB + 5),
                   0,
                   "Succeeded. $N bytes have been written.\n",
                   "sliverton-cli: $D already holds 7340037 bytes of the slice; going on after them\n",
                   true},
        ResumeCase{"Finished",
                   {},
                   Prefix(kLength),
                   0,
                   "Succeeded. 0 bytes have been written.\n",
                   "sliverton-cli: $D already holds 20971523 bytes of the slice; going on after them\n",
                   true},
        // The zeros a crash leaves: cut back to the block where they begin.
        ResumeCase{
            "ZeroedTail",
            {},
            kSpoilt,
            0,
            "Succeeded. 8392707 bytes have been written.\n",
            "sliverton-cli: $D held 12582912 bytes; from byte 12578816 on they were not the slice's: cut "
            "back to 12578816 bytes, going on from there\n",
            true},
        ResumeCase{
            "AnotherFile",
            {},
            Pattern(0, 100000),
            1,
            "",
            "Problem. $D is not a copy of this slice: its byte 0 differs from byte 5000 of $S; nothing "
            "was changed\n",
            false},
        ResumeCase{
            "LongerThanTheSlice",
            {},
            Prefix(kLength) + "z",
            1,
            "",
            "Problem. $D holds 20971524 bytes, more than the 20971523 bytes of the slice of $S; nothing "
            "was changed\n",
            false},
        ResumeCase{"WithNoClobber",
                   {"--no-clobber"},
                   Prefix(100),
                   64,
                   "",
                   "sliverton-cli: --resume: --no-clobber never writes into a DESTINATION that exists\n",
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResumeCliUsageTest, RefusesWhatIsNoFileToGoOnIn) {
    TempDir dir;
    const std::string src = dir / "src.bin";
    MakeFile(src, 1000);
    std::vector<std::pair<std::string, std::string>> cases = {
        {"-", "sliverton-cli: --resume: standard output can't be gone on with\n"},
        {dir.path(), "sliverton-cli: --resume: DESTINATION " + dir.path() + " is not a regular file\n"}};
#ifndef _WIN32
    // Opening a fifo for reading normally waits for a writer, and there is none here, so a run
    // that opened it before checking its type could hang.
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo, "sliverton-cli: --resume: DESTINATION " + fifo + " is not a regular file\n"});
    cases.push_back({"/dev/null", "sliverton-cli: --resume: DESTINATION /dev/null is not a regular file\n"});
#endif
    for (const auto& [destination, err] : cases) {
        const ProcessResult r = Cli({"--resume", src, "0", "100", destination});
        EXPECT_EQ(r.exitCode, 64) << destination;
        EXPECT_EQ(r.out, "") << destination;
        EXPECT_EQ(r.err, err) << destination;
    }
}

// The digests are the whole slice's, as sha256sum hashes it, and --verify
// reads all of the target back: a byte spoilt before the stretch compared,
// which the resume trusts, is found there.
TEST(ResumeCliDigestTest, DigestsCoverTheWholeSliceAndVerifyChecksEveryByte) {
    TempDir dir;
    const std::string src = dir / "src.bin", dst = dir / "out.bin", slice = dir / "slice.bin";
    MakeFile(src, kFrom + kLength);
    WriteFile(slice, Prefix(kLength));
    std::string expected;
#ifndef _WIN32
    const ProcessResult sum = test::RunProcess({"sha256sum", slice});
    ASSERT_EQ(sum.exitCode, 0) << sum.err;
    expected = sum.out.substr(0, 64);
#endif
    const std::vector<std::string> args = {"--resume",
                                           "--hash",
                                           "sha256",
                                           "--verify",
                                           "--json",
                                           src,
                                           std::to_string(kFrom),
                                           "+" + std::to_string(kLength),
                                           dst};
    // 18 MiB = 18874368 bytes are kept, which leaves 20971523 - 18874368 = 2097155 to write.
    WriteFile(dst, Prefix(18 * kMiB));
    ProcessResult r = Cli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"resumed_from\":18874368"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"bytes_written\":2097155"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"verified\":true"), std::string::npos) << r.out;
    if (!expected.empty()) {
        EXPECT_NE(r.out.find("\"sha256\":\"" + expected + "\""), std::string::npos) << r.out;
    }
    EXPECT_TRUE(ReadFile(dst) == Prefix(kLength));

    std::string spoilt = Prefix(18 * kMiB);
    // Flipping every bit changes the byte whatever its value. The run still goes on from 18 MiB,
    // and it is the read-back that fails, hence exit code 3 and a JSON report all the same.
    spoilt[1000] = static_cast<char>(~spoilt[1000]);
    WriteFile(dst, spoilt);
    r = Cli(args);
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.err.find(dst + " differs from the slice of " + src + " after writing"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("\"verified\":false"), std::string::npos) << r.out;
}

#ifndef _WIN32
// Standard input as SOURCE: the slice's start and the kept bytes are read
// and dropped, the tail compared on the way.
TEST(ResumeCliStdinTest, GoesOnFromAPipe) {
    TempDir dir;
    const std::string src = dir / "src.bin", dst = dir / "out.bin";
    MakeFile(src, kFrom + kLength);
    WriteFile(dst, Prefix(3 * kMiB + 1));
    // The "sh" after the script becomes $0, so the source is $1, the program $2 and the
    // destination $5; passed this way, paths need no escaping in the script. A pipeline's exit
    // status is that of its last command, so exitCode is the program's own.
    const ProcessResult r =
        test::RunProcess({"sh", "-c", "cat \"$1\" | \"$2\" --resume - \"$3\" \"$4\" \"$5\"", "sh", src,
                          SLIVERTON_CLI_PATH, std::to_string(kFrom), "+" + std::to_string(kLength), dst});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Succeeded. " + std::to_string(kLength - 3 * kMiB - 1) + " bytes have been written.\n");
    EXPECT_TRUE(ReadFile(dst) == Prefix(kLength));
}
#endif

}  // namespace
}  // namespace sliverton
