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

ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), SLIVERTON_CLI_PATH);
    return test::RunProcess(args);
}

#ifdef _WIN32
// No libfdisk in this build: both options say so as wrong usage, and copy nothing.
TEST(PartitionsCliTest, SayThatThisBuildCannotListPartitions) {
    TempDir dir;
    test::MakeFile(dir / "disk.img", 4096);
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

struct CliPartitionCase {
    const char* name;
    std::vector<std::string> args;  // IMG, PLAIN and DST stand for the test's files
    int exitCode;
    std::string out, err;               // the same stand-ins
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
    test::WriteFile(dir / "script",
                    "label: gpt\nstart=2048, size=4096, name=\"root\"\nstart=6144, size=2048\n"
                    "start=10240, size=4096, type=0657FD6D-A4AB-43C4-84E5-0933C84B4F4F, name=\"tail\"\n");
    ASSERT_EQ(test::RunProcess({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", img, dir / "script"}).exitCode, 0);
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
    if (c.first < 0) {
        EXPECT_FALSE(test::Exists(dst));
        return;
    }
    const std::string image = test::ReadFile(img);
    EXPECT_TRUE(test::ReadFile(dst) ==
                image.substr(static_cast<std::size_t>(c.first), static_cast<std::size_t>(c.end - c.first)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PartitionsCliTest,
    ::testing::Values(CliPartitionCase{"Listing",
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
                      CliPartitionCase{
                          "NoTable", {"--partitions", "PLAIN"}, 1, "", "PLAIN: no partition table found\n"},
                      CliPartitionCase{"NotANumber",
                                       {"--partition", "two", "IMG", "DST"},
                                       64,
                                       "",
                                       "usage: sliverton-cli [--quiet] [--no-clobber | --resume] [--rescue "
                                       "[--map FILE]] [--json] [--hash "
                                       "ALG[,ALG...]] [--verify] [--] SOURCE FROM "
                                       "TO DESTINATION\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A partition the image ends inside: what is there, said so, and exit 2.
TEST(PartitionsCliTruncatedTest, CopiesWhatIsThereAsAPartialSuccess) {
    if (test::RunProcess({"sfdisk", "--version"}).exitCode != 0) GTEST_SKIP() << "sfdisk is not installed";
    TempDir dir;
    const std::string img = dir / "disk.img", dst = dir / "out.bin";
    test::MakeFile(img, 8 * kMiB);
    test::WriteFile(dir / "script", "label: dos\nstart=2048, size=4096\nstart=6144, size=8192\n");
    ASSERT_EQ(test::RunProcess({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", img, dir / "script"}).exitCode, 0);
    ASSERT_EQ(::truncate(img.c_str(), 5 * kMiB), 0);

    const ProcessResult r = Cli({"--partition", "2", img, dst});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "Partial success. 2097152 bytes have been written.\n");
    EXPECT_EQ(r.err,
              "Error partition 2 ends at byte 7340032, beyond the end of " + img + " at byte 5242880\n");
    EXPECT_TRUE(test::ReadFile(dst) == test::ReadFile(img).substr(3 * kMiB));
}
#endif

}  // namespace
}  // namespace sliverton
