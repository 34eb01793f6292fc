// --partitions and --partition from outside: the listing, the copy of one
// partition, and the refusals with their exit statuses.
#include <gtest/gtest.h>

#include "test_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace sliverton {
namespace {

using test::ProcessResult;
using test::TempDir;

// The list is taken by value, so putting the program's path in front changes only this copy; the
// argument vectors in the test tables stay as they are for the next use.
ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), SLIVERTON_CLI_PATH);
    return test::RunProcess(args);
}

#ifdef _WIN32
// No libfdisk in this build: both options say so as wrong usage, and copy nothing.
TEST(PartitionsCliTest, SayThatThisBuildCannotListPartitions) {
    TempDir dir;
    test::MakeFile(dir / "disk.img", 4096);
    // Both calls share one directory, and the check for out.bin after each shows that neither the
    // listing nor the copy left a target behind. Exit status 64 is also what the other tests here
    // expect for wrong usage.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--partitions", dir / "disk.img"},
          std::vector<std::string>{"--partition", "1", dir / "disk.img", dir / "out.bin"}}) {
        const ProcessResult r = Cli(args);
        EXPECT_EQ(r.exitCode, 64);
        EXPECT_EQ(r.err, "sliverton-cli: listing partitions is not available in this build of Sliverton\n");
        EXPECT_FALSE(test::Exists(dir / "out.bin"));
    }
}
#else
constexpr std::int64_t kMiB = 1024 * 1024;

// What a wrong use of the partition options ends with.
constexpr const char* kPartitionUsage =
    "usage: sliverton-cli [--json] [--sector-size 512|4096] --partitions SOURCE\n"
    "       sliverton-cli [--quiet] [--no-clobber] [--json] [--hash ALG[,ALG...]] [--verify]\n"
    "                     [--sector-size 512|4096] --partition N SOURCE DESTINATION\n";

// One command line and what it must produce. When `first` is negative, as by default, no copy is
// expected and DST must not exist afterwards; `end` is then ignored. Otherwise DST must equal
// bytes [first, end) of IMG, with `end` exclusive.
struct CliPartitionCase {
    const char* name;
    std::vector<std::string> args;  // IMG, PLAIN and DST stand for the test's files
    int exitCode;
    std::string out, err;               // the same stand-ins
    // Signed so that -1 can mean "no copy": 0 would be a valid first byte. A case that sets
    // `first` must set `end` too, since their difference is the length compared.
    std::int64_t first = -1, end = -1;  // the bytes of IMG that DST must hold
};

class PartitionsCliTest : public ::testing::TestWithParam<CliPartitionCase> {};

TEST_P(PartitionsCliTest, ListsCopiesAndRefuses) {
    if (test::RunProcess({"sfdisk", "--version"}).exitCode != 0) GTEST_SKIP() << "sfdisk is not installed";
    const CliPartitionCase& c = GetParam();
    TempDir dir;
    const std::string img = dir / "disk.img", plain = dir / "plain.bin", dst = dir / "out.bin";
    // Three GPT partitions, one of them unnamed.
    test::MakeFile(img, 8 * kMiB);
    // sfdisk counts in 512-byte sectors here, so start=2048, size=4096 is bytes 1048576 to
    // 3145728, and the second partition, at sector 6144, begins right where the first ends. It
    // ends at sector 8192, byte 4194304, which leaves a gap before the third at sector 10240, byte
    // 5242880. Only the third gives a type; the table of cases expects the first two to be listed
    // as Linux filesystem. Changing a number here means changing the expected listings as well.
    test::WriteFile(dir / "script",
                    "label: gpt\nstart=2048, size=4096, name=\"root\"\nstart=6144, size=2048\n"
                    "start=10240, size=4096, type=0657FD6D-A4AB-43C4-84E5-0933C84B4F4F, name=\"tail\"\n");
    // The shell is there for the input redirection. The paths go in as $0 and $1 rather than being
    // pasted into the command text, so spaces or quotes in them do no harm.
    ASSERT_EQ(test::RunProcess({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", img, dir / "script"}).exitCode, 0);
    // PLAIN is the source for the "no partition table found" case, so its contents must not pass
    // for a table.
    test::MakeFile(plain, 4096);
    auto expand = [&](std::string s) {
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{"IMG", img}, {"PLAIN", plain}, {"DST", dst}})
            for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
        return s;
    };
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a));

    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, expand(c.out));
    EXPECT_EQ(r.err, expand(c.err));
    // Listings and refusals alike must leave no target, not even an empty one.
    if (c.first < 0) {
        EXPECT_FALSE(test::Exists(dst));
        return;
    }
    const std::string image = test::ReadFile(img);
    // Compared inside EXPECT_TRUE, so that a mismatch doesn't print megabytes of binary data as
    // EXPECT_EQ would.
    EXPECT_TRUE(test::ReadFile(dst) ==
                image.substr(static_cast<std::size_t>(c.first), static_cast<std::size_t>(c.end - c.first)));
}

// Exit status 0 goes with a listing or a copy, 1 with a source that can't give what was asked, and
// 64 with wrong usage, which also prints the usage text. The byte positions follow from the sfdisk
// script: partition 2 is sectors 6144 to 8192, so 6144 * 512 = 3145728 to 8192 * 512 = 4194304,
// 1048576 bytes. Its empty name still leaves a tab at the end of its line in the listing. The JSON
// is compared as text, so key order and spacing count.
INSTANTIATE_TEST_SUITE_P(
    Table, PartitionsCliTest,
    ::testing::Values(
        CliPartitionCase{"Listing",
                         {"--partitions", "IMG"},
                         0,
                         "gpt partition table, sector size 512\n"
                         "1\t1048576\t3145728\t2 MiB\tLinux filesystem\troot\n"
                         "2\t3145728\t4194304\t1 MiB\tLinux filesystem\t\n"
                         "3\t5242880\t7340032\t2 MiB\tLinux swap\ttail\n",
                         ""},
        CliPartitionCase{"CopiesOnePartition",
                         {"--partition", "2", "IMG", "DST"},
                         0,
                         "Succeeded. 1048576 bytes have been written.\n",
                         "",
                         3145728,
                         4194304},
        CliPartitionCase{"NumberNotInTheTable",
                         {"--partition", "4", "IMG", "DST"},
                         1,
                         "",
                         "IMG has no partition 4; its partitions are 1, 2, 3\n"},
        CliPartitionCase{"NoTable", {"--partitions", "PLAIN"}, 1, "", "PLAIN: no partition table found\n"},
        CliPartitionCase{"NotANumber",
                         {"--partition", "two", "IMG", "DST"},
                         64,
                         "",
                         std::string("sliverton-cli: --partition takes a partition number: 1, 2, ... (5 on "
                                     "for an MBR's logical partitions)\n") +
                             kPartitionUsage},
        CliPartitionCase{
            "ListingAsJson",
            {"--json", "--partitions", "IMG"},
            0,
            R"({"kind":"gpt","partitions":[)"
            R"({"end":3145728,"extended":false,"first":1048576,"name":"root","number":1,"size":2097152,)"
            R"("type":"Linux filesystem","type_code":"0FC63DAF-8483-4772-8E79-3D69D8477DE4"},)"
            R"({"end":4194304,"extended":false,"first":3145728,"name":"","number":2,"size":1048576,)"
            R"("type":"Linux filesystem","type_code":"0FC63DAF-8483-4772-8E79-3D69D8477DE4"},)"
            R"({"end":7340032,"extended":false,"first":5242880,"name":"tail","number":3,"size":2097152,)"
            R"("type":"Linux swap","type_code":"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F"}],"sector_size":512})"
            "\n",
            ""},
        CliPartitionCase{"SectorSizeThatIsNone",
                         {"--sector-size", "1024", "--partitions", "IMG"},
                         64,
                         "",
                         std::string("sliverton-cli: --sector-size is 512 or 4096\n") + kPartitionUsage},
        CliPartitionCase{"SectorSizeOfASlice",
                         {"--sector-size=4096", "IMG", "0", "512", "DST"},
                         64,
                         "",
                         std::string("sliverton-cli: --sector-size goes with --partitions or --partition\n") +
                             kPartitionUsage}),
    [](const auto& info) { return std::string(info.param.name); });

// Tables that don't add up, from the test's own generator: refused with the
// reason, never a success; an MBR's sector size taken only where the image
// tells it, or where it is given.
struct HostileCase {
    const char* name;
    // Handed to the generator script as its first argument; it selects the image to make, so it
    // must be a name the script knows.
    const char* table;
    std::vector<std::string> args;  // IMG and DST stand for the test's files
    int exitCode;
    // Unlike `out`, which must match in full, `err` is only searched for. An empty `err` is found
    // in any text, so such a case leaves standard error unchecked.
    std::string out, err;               // err: the words it must hold; IMG in out stands for the image
    std::int64_t first = -1, end = -1;  // the bytes of IMG that DST must hold
};

class HostileTableCliTest : public ::testing::TestWithParam<HostileCase> {};

// The images come from the generator script and not from sfdisk, which is why there is no skip for
// a missing sfdisk here. If the generator fails, the test stops and shows its error output.
TEST_P(HostileTableCliTest, RefusedOrCopiedFromTheRightBytes) {
    const HostileCase& c = GetParam();
    TempDir dir;
    const std::string img = dir / "disk.img", dst = dir / "out.bin";
    const ProcessResult made = test::RunProcess({"python3", SLIVERTON_PARTITION_IMAGES, c.table, img});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "IMG" ? img : a == "DST" ? dst : a);

    std::string out = c.out;
    // The search starts over after each replacement, so the image's path must not contain IMG
    // itself. The path goes into the expected JSON without escaping, so it must also need none.
    for (std::size_t at; (at = out.find("IMG")) != std::string::npos;) out.replace(at, 3, img);

    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.first < 0) {
        EXPECT_FALSE(test::Exists(dst));
        return;
    }
    EXPECT_TRUE(test::ReadFile(dst) == test::ReadFile(img).substr(static_cast<std::size_t>(c.first),
                                                                  static_cast<std::size_t>(c.end - c.first)));
}

// The wrapping entry starts at sector 2^55 + 8192; times 512 that is 2^64 + 4194304, which in 64
// bits would wrap to a plausible 4 MiB. Logical partitions count from 5, so 3004 has index 2999;
// at two sectors each from sector 2048, its data is sector 2048 + 5998 + 1 = 8047. The blank MBR's
// partition is sectors 256 to 512: bytes 131072 to 262144 with 512-byte sectors, but 1 MiB to 2
// MiB with 4096. Listing it succeeds with a notice, while copying needs the size given.
INSTANTIATE_TEST_SUITE_P(
    Tables, HostileTableCliTest,
    ::testing::Values(
        HostileCase{
            "WrappingEntryListed",
            "gpt-wrap",
            {"--partitions", "IMG"},
            1,
            "",
            "its GPT is damaged: partition 2 (sector 36028797018972160, 2048 sectors) lies beyond any "
            "disk's byte positions\n"},
        HostileCase{"WrappingEntryCopied",
                    "gpt-wrap",
                    {"--partition", "2", "IMG", "DST"},
                    1,
                    "",
                    "partition 2 (sector 36028797018972160, 2048 sectors) lies beyond"},
        HostileCase{
            "WrappingEntryAsJson",
            "gpt-wrap",
            {"--json", "--partitions", "IMG"},
            1,
            R"({"notice":"IMG: its GPT is damaged: partition 2 (sector 36028797018972160, 2048 sectors) )"
            R"(lies beyond any disk's byte positions","outcome":"refused","source":"IMG"})"
            "\n",
            "lies beyond any disk's byte positions"},
        HostileCase{"FourGibEntryArray",
                    "gpt-huge-array",
                    {"--partitions", "IMG"},
                    1,
                    "",
                    "claims an entry array of 4294967296 bytes"},
        HostileCase{"LoopingChain",
                    "ebr-loop",
                    {"--partitions", "IMG"},
                    1,
                    "",
                    "the chain of its extended partition loops"},
        HostileCase{"LogicalPartition3004",
                    "ebr-3000",
                    {"--quiet", "--partition", "3004", "IMG", "DST"},
                    0,
                    "Succeeded. 512 bytes have been written.\n",
                    "",
                    (2048 + 2 * 2999 + 1) * 512,
                    (2048 + 2 * 2999 + 2) * 512},
        HostileCase{"Mbr4096WithAFileSystem",
                    "mbr-4096-ext2",
                    {"--quiet", "--partition", "1", "IMG", "DST"},
                    0,
                    "Succeeded. 1048576 bytes have been written.\n",
                    "",
                    kMiB,
                    2 * kMiB},
        HostileCase{
            "Mbr4096BlankIsNotGuessed",
            "mbr-4096-blank",
            {"--partition", "1", "IMG", "DST"},
            1,
            "",
            "its MBR makes sense with 512- and 4096-byte sectors alike, which place its partitions at "
            "different bytes; 512 was taken: give --sector-size 512 or --sector-size 4096 to choose\n"},
        HostileCase{"Mbr4096BlankNotRescuedOnAGuess",
                    "mbr-4096-blank",
                    {"--rescue", "--partition", "1", "IMG", "DST"},
                    1,
                    "",
                    "512 was taken: give --sector-size 512 or --sector-size 4096 to choose\n"},
        HostileCase{"Mbr4096BlankListedWithTheChoiceSaid",
                    "mbr-4096-blank",
                    {"--partitions", "IMG"},
                    0,
                    "dos partition table, sector size 512\n1\t131072\t262144\t128 KiB\tLinux\t\n",
                    "512 was taken: give --sector-size 512 or --sector-size 4096 to choose\n"},
        HostileCase{"Mbr4096BlankGivenItsSectorSize",
                    "mbr-4096-blank",
                    {"--quiet", "--sector-size", "4096", "--partition", "1", "IMG", "DST"},
                    0,
                    "Succeeded. 1048576 bytes have been written.\n",
                    "",
                    kMiB,
                    2 * kMiB},
        HostileCase{"PartitionStartingPastTheEnd",
                    "mbr-past-end",
                    {"--partition", "2", "IMG", "DST"},
                    1,
                    "",
                    " starts at byte 5242880, at or past the end of "},
        HostileCase{"ExtendedPartitionIsNoCopy",
                    "ebr-70",
                    {"--partition", "2", "IMG", "DST"},
                    1,
                    "",
                    " is the extended partition, which holds the logical ones: copy those\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A partition the image ends inside: what is there, said so, and exit 2, by
// the plain copy and by the rescue alike (every byte there was read).
TEST(PartitionsCliTruncatedTest, CopiesWhatIsThereAsAPartialSuccess) {
    if (test::RunProcess({"sfdisk", "--version"}).exitCode != 0) GTEST_SKIP() << "sfdisk is not installed";
    TempDir dir;
    const std::string img = dir / "disk.img", dst = dir / "out.bin";
    test::MakeFile(img, 8 * kMiB);
    // Partition 2 covers sectors 6144 to 14336, bytes 3145728 to 7340032, which fits in the 8 MiB
    // image while the table is written.
    test::WriteFile(dir / "script", "label: dos\nstart=2048, size=4096\nstart=6144, size=8192\n");
    ASSERT_EQ(test::RunProcess({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", img, dir / "script"}).exitCode, 0);
    // Cut only after sfdisk has written the table, so that the table still describes the full
    // partition. The image now ends at byte 5242880, which leaves 5242880 - 3145728 = 2097152
    // bytes of partition 2.
    ASSERT_EQ(::truncate(img.c_str(), 5 * kMiB), 0);

    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, std::vector<std::string>{"--rescue"}}) {
        SCOPED_TRACE(mode.empty() ? "copy" : "rescue");
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"--partition", "2", img, dst});
        const ProcessResult r = Cli(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "Partial success. 2097152 bytes have been written.\n");
        EXPECT_EQ(r.err,
                  "Error partition 2 ends at byte 7340032, beyond the end of " + img + " at byte 5242880\n");
        EXPECT_TRUE(test::ReadFile(dst) == test::ReadFile(img).substr(3 * kMiB));
        // Removed so that the rescue starts without a target, and its result can't be the file the
        // plain copy left.
        std::remove(dst.c_str());
    }
}

// The same partition resumed: the bytes the target holds are kept, the rest is
// what the image has, still a partial success.
TEST(PartitionsCliTruncatedTest, ResumesAPartitionTheImageEndsInside) {
    if (test::RunProcess({"sfdisk", "--version"}).exitCode != 0) GTEST_SKIP() << "sfdisk is not installed";
    TempDir dir;
    const std::string img = dir / "disk.img", dst = dir / "out.bin";
    test::MakeFile(img, 8 * kMiB);
    test::WriteFile(dir / "script", "label: dos\nstart=2048, size=4096\nstart=6144, size=8192\n");
    ASSERT_EQ(test::RunProcess({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", img, dir / "script"}).exitCode, 0);
    ASSERT_EQ(::truncate(img.c_str(), 5 * kMiB), 0);
    // Read after the cut, so everything from 3 MiB on is just the 2 MiB of partition 2 that
    // remain.
    const std::string image = test::ReadFile(img);
    // The target starts out with the first 1 MiB of the partition, bytes 3 MiB to 4 MiB of the
    // image, as if an earlier copy had stopped there.
    test::WriteFile(dst, image.substr(3 * kMiB, kMiB));

    const ProcessResult r = Cli({"--quiet", "--resume", "--partition", "2", img, dst});
    EXPECT_EQ(r.exitCode, 2);
    // Only the bytes added by this run are counted: 2097152 available less the 1048576 already
    // held. The final comparison covers the kept and the added part together.
    EXPECT_EQ(r.out, "Partial success. 1048576 bytes have been written.\n");
    EXPECT_NE(r.err.find(dst + " already holds 1048576 bytes of the slice"), std::string::npos) << r.err;
    EXPECT_TRUE(test::ReadFile(dst) == image.substr(3 * kMiB));
}
#endif

}  // namespace
}  // namespace sliverton
