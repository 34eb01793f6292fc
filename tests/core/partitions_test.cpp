// Partition tables of images made here with sfdisk, each read back both by
// the core and by `sfdisk -J`, which is the truth to agree with.
#include "partitions/partitions.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>
#endif

#include "os/platform.h"
#include "test_support.h"
#include "text/human.h"

namespace sliverton {
namespace {

TEST(HumanSizeTest, WholeUnitsWithoutDecimals) {
    EXPECT_EQ(HumanSize(300), "300 B");
    EXPECT_EQ(HumanSize(std::int64_t{512} << 20), "512 MiB");
    EXPECT_EQ(HumanSize(std::int64_t{3} << 19), "1.5 MiB");
    EXPECT_EQ(HumanSize(std::int64_t{1} << 40), "1 TiB");
}

// The progress line's form: bytes alone below 1 KiB, one decimal above.
TEST(HumanSizeTest, AlwaysWithADecimalForTheProgressLine) {
    EXPECT_EQ(HumanSize(1023, SizeDecimals::Always), "1023 B");
    EXPECT_EQ(HumanSize(1024, SizeDecimals::Always), "1.0 KiB");
    EXPECT_EQ(HumanSize(std::int64_t{512} << 20, SizeDecimals::Always), "512.0 MiB");
    EXPECT_EQ(HumanSize(std::int64_t{3} << 59, SizeDecimals::Always), "1.5 EiB");
}

// The Windows build has no table reader; its answer is the command line's to test.
#ifndef _WIN32
using test::RecordingHost;
using test::RunProcess;
using test::TempDir;

constexpr std::int64_t kMiB = 1024 * 1024;

// sfdisk's JSON as lines of our listing's fields: the kind and sector size,
// then number, first byte, end byte, type code and name.
constexpr const char* kFlatten = R"(
import json, re, sys
t = json.load(sys.stdin)["partitiontable"]
ss = t.get("sectorsize", 512)
print(t["label"], ss)
for p in t.get("partitions", []):
    n = re.search(r"(\d+)$", p["node"]).group(1)
    print(n, p["start"] * ss, (p["start"] + p["size"]) * ss, p["type"].lower(), p.get("name", ""), sep="\t")
)";

// Gives sfdisk's reading in the same layout as Ours(), so the two can be compared as plain
// strings. When sfdisk fails, its error text is returned in place of a listing and shows up in the
// failed comparison.
std::string Truth(const std::string& device) {
    const test::ProcessResult json = RunProcess({"sfdisk", "-J", device});
    if (json.exitCode != 0) return "sfdisk: " + json.err;
    const std::string script = device + ".json";
    test::WriteFile(script, json.out);
    // With sh -c the arguments after the command become $0 and $1, so the Python text and the path
    // need no quoting of their own.
    return RunProcess({"sh", "-c", "python3 -c \"$0\" < \"$1\"", kFlatten, script}).out;
}

// Must match the output of kFlatten byte for byte: a blank between kind and sector size, tabs
// between the other fields, and the tab before the name kept even when the name is empty.
std::string Ours(const PartitionTable& t) {
    std::string out = t.kind + " " + std::to_string(t.sectorSize) + "\n";
    for (const Partition& p : t.partitions) {
        std::string type = p.typeCode;
        // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
        // char first.
        for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out += std::to_string(p.number) + "\t" + std::to_string(p.first) + "\t" + std::to_string(p.end) +
               "\t" + type + "\t" + p.name + "\n";
    }
    return out;
}

// Writes a table into `image` from an sfdisk script; "" when that worked.
std::string Sfdisk(const std::string& image, const std::string& script) {
    const std::string file = image + ".sfdisk";
    test::WriteFile(file, script);
    const auto r = RunProcess({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", image, file});
    return r.exitCode == 0 ? "" : "sfdisk failed: " + r.err;
}

// Overwrites bytes in place. Opening with both in and out keeps the existing contents; out alone
// would empty the image.
void Patch(const std::string& path, std::int64_t offset, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Starts and sizes are in 512-byte sectors. The type 5 entry is the extended partition, sectors
// 12288 to 32768; the two entries after it lie inside and are numbered 5 and 6. Partition 6 covers
// sectors 20480 to 28672, so an image cut at 12 MiB, sector 24576, ends in its middle.
constexpr const char* kMbr =
    "label: dos\n"
    "start=2048, size=4096, type=83\n"
    "start=6144, size=4096, type=c\n"
    "start=10240, size=2048, type=82\n"
    "start=12288, size=20480, type=5\n"
    "start=14336, size=4096, type=83\n"
    "start=20480, size=8192, type=7\n";
// The second name holds a blank and an ampersand and has to come back unchanged; the third
// partition has no name, which gives an empty last field.
constexpr const char* kGpt =
    "label: gpt\n"
    "start=2048, size=8192, name=\"root\"\n"
    "start=10240, size=4096, type=0657FD6D-A4AB-43C4-84E5-0933C84B4F4F, name=\"swap & more\"\n"
    "start=14336, size=8192, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n";

// A skip text takes precedence: the test then stops before it looks at anything else. Cases that
// expect a refusal don't use the truth.
struct Made {
    std::string truth;  // sfdisk's reading where it is the expectation
    std::string skip;   // why this image can't be made here
};

// The function runs inside the test, with a path in that test's own folder. The kind is compared
// only when a refusal is expected.
struct ImageCase {
    const char* name;
    std::function<Made(const std::string& image)> make;
    // Empty: the listing must equal sfdisk's. Otherwise the refusal's words.
    const char* refusal;
    PartitionError::Kind kind = PartitionError::Kind::Unreadable;
};

// The file gets its full size first, as sfdisk partitions what is already there. A failing sfdisk
// becomes a skip reason, not a test failure.
Made Table(const std::string& image, std::int64_t size, const char* script) {
    test::MakeFile(image, static_cast<std::uint64_t>(size));
    if (std::string e = Sfdisk(image, script); !e.empty()) return {"", e};
    return {Truth(image), ""};
}

// The GPT header's checksum, at byte 16 of the header.
void BreakHeader(const std::string& image, std::int64_t headerOffset) {
    Patch(image, headerOffset + 16, "\xde\xad");
}

// A table from the generator of hostile and odd tables; sfdisk's reading
// when `truth` is true.
Made Generated(const std::string& image, const char* which, bool truth = false) {
    const auto r = RunProcess({"python3", SLIVERTON_PARTITION_IMAGES, which, image});
    if (r.exitCode != 0) return {"", std::string("python3 could not write ") + which + ": " + r.err};
    return {truth ? Truth(image) : "", ""};
}

std::function<Made(const std::string&)> Hostile(const char* which) {
    return [which](const std::string& image) { return Generated(image, which); };
}

const ImageCase kImages[] = {
    {"MbrWithLogicals", [](const std::string& i) { return Table(i, 20 * kMiB, kMbr); }, ""},
    {"GptWithNames", [](const std::string& i) { return Table(i, 16 * kMiB, kGpt); }, ""},
    {"Gpt4096ByteSectors",
     [](const std::string& i) -> Made {
         test::MakeFile(i, static_cast<std::uint64_t>(32 * kMiB));
         const auto loop = RunProcess({"losetup", "--sector-size", "4096", "-f", "--show", i});
         if (loop.exitCode != 0) return {"", "no loop device with 4096-byte sectors here: " + loop.err};
         const std::string dev = loop.out.substr(0, loop.out.find('\n'));
         const std::string e =
             Sfdisk(dev, "label: gpt\nstart=256, size=2048, name=\"big\"\nstart=2304, size=1024\n");
         Made made{e.empty() ? Truth(dev) : "", e};
         RunProcess({"losetup", "-d", dev});
         // Read through the plain file, the table must name itself.
         return made;
     },
     ""},
    {"MbrCutShortByATruncatedImage",
     [](const std::string& i) {
         Made m = Table(i, 20 * kMiB, kMbr);
         ::truncate(i.c_str(), 12 * kMiB);
         if (m.skip.empty()) m.truth = Truth(i);
         return m;
     },
     ""},
    {"NoTable",
     [](const std::string& i) {
         test::MakeFile(i, 4 * kMiB);
         return Made{};
     },
     ": no partition table found", PartitionError::Kind::NoTable},
    {"EmptyFile",
     [](const std::string& i) {
         test::WriteFile(i, "");
         return Made{};
     },
     ": no partition table found", PartitionError::Kind::NoTable},
    {"GptBothHeadersBroken",
     [](const std::string& i) {
         Made m = Table(i, 16 * kMiB, kGpt);
         BreakHeader(i, 512);
         BreakHeader(i, 16 * kMiB - 512);
         return m;
     },
     "neither GPT header passes its checks"},
    // A GPT states its disk's length, so a cut-off image fails its checks.
    {"GptCutShort",
     [](const std::string& i) {
         Made m = Table(i, 16 * kMiB, kGpt);
         ::truncate(i.c_str(), 10 * kMiB);
         return m;
     },
     "or the image is cut short"},
    {"GptPrimaryHeaderBroken",
     [](const std::string& i) {
         Made m = Table(i, 16 * kMiB, kGpt);
         BreakHeader(i, 512);
         return m;
     },
     "its GPT is damaged: the primary header"},
    // The primary header is what counts; a damaged backup, or one that a grown
    // image left short of the end, is no reason to refuse.
    {"GptBackupHeaderBroken",
     [](const std::string& i) {
         Made m = Table(i, 16 * kMiB, kGpt);
         BreakHeader(i, 16 * kMiB - 512);
         if (m.skip.empty()) m.truth = Truth(i);
         return m;
     },
     ""},
    {"GptImageGrownLater",
     [](const std::string& i) {
         Made m = Table(i, 16 * kMiB, kGpt);
         ::truncate(i.c_str(), 40 * kMiB);
         if (m.skip.empty()) m.truth = Truth(i);
         return m;
     },
     ""},
    {"HybridMbr",
     [](const std::string& i) {
         Made m = Table(i, 16 * kMiB, kGpt);
         // A second MBR entry, type 83, over GPT partition 1.
         Patch(i, 446 + 16,
               std::string("\x00\x00\x00\x00\x83\x00\x00\x00\x00\x08\x00\x00\x00\x20\x00\x00", 16));
         return m;
     },
     "hybrid MBR/GPT"},
    {"OverlappingMbr",
     [](const std::string& i) {
         Made m = Table(i, 8 * kMiB, "label: dos\nstart=2048, size=4096\nstart=8192, size=4096\n");
         // Entry 2 moved to start at sector 4096, inside partition 1.
         Patch(i, 446 + 16 + 8, std::string("\x00\x10\x00\x00", 4));
         return m;
     },
     "partitions 1 and 2 overlap"},
    // Sector x 512 past 2^64 wraps to a small byte position.
    {"GptEntryWrapsBytePositions", Hostile("gpt-wrap"),
     "its GPT is damaged: partition 2 (sector 36028797018972160, 2048 sectors) lies beyond any disk's byte "
     "positions"},
    {"GptSizeWrapsBytePositions", Hostile("gpt-wrap-size"),
     "partition 1 (sector 2048, 36028797018966016 sectors) lies beyond"},
    {"GptEntryReversed", Hostile("gpt-reversed"),
     "partition 1 is empty: its last sector comes before its first"},
    {"GptEntryPastTheDisk", Hostile("gpt-past-end"),
     "its GPT is damaged: partition 1 ends past the end of the disk"},
    // Refused from the header alone, before 4 GiB are allocated and read.
    {"GptFourGibEntryArray", Hostile("gpt-huge-array"),
     "the header at sector 1 claims an entry array of 4294967296 bytes (33554432 entries of 128), more than "
     "the 4 MiB a table is read with"},
    {"GptFourGibEntryArrayInAnImageThatHoldsIt", Hostile("gpt-huge-array-sparse"),
     "claims an entry array of 4294967296 bytes"},
    {"GptOddEntrySize", Hostile("gpt-odd-entry-size"), "the header at sector 1 gives entries of 200 bytes"},
    {"ExtendedChainLoops", Hostile("ebr-loop"),
     "its MBR is damaged: the chain of its extended partition loops: the boot record after partition 44 "
     "leads "
     "back to sector 2108"},
    // Only 4096-byte sectors put a file system at the partition's start.
    {"Mbr4096ByteSectorsWithAFileSystem",
     [](const std::string& i) {
         Made m = Generated(i, "mbr-4096-ext2");
         if (m.skip.empty() &&
             RunProcess({"blkid", "-p", "-O", "1048576", i}).out.find("ext2") == std::string::npos)
             m.skip = "mke2fs could not put an ext2 file system into the image";
         m.truth = "dos 4096\n1\t1048576\t2097152\t83\t\n";
         return m;
     },
     ""},
    {"Folder",
     [](const std::string& i) {
         ::mkdir(i.c_str(), 0755);
         return Made{};
     },
     ": a folder"},
    {"Fifo",
     [](const std::string& i) {
         ::mkfifo(i.c_str(), 0644);
         return Made{};
     },
     "not a file or a disk"},
};

class PartitionTableTest : public ::testing::TestWithParam<ImageCase> {
protected:
    // A skip in SetUp also keeps the test body from running.
    void SetUp() override {
        if (!PartitionTablesAvailable()) GTEST_SKIP() << "this build reads no partition tables";
        if (RunProcess({"sfdisk", "--version"}).exitCode != 0) GTEST_SKIP() << "sfdisk is not installed";
    }
};

TEST_P(PartitionTableTest, ReadsWhatSfdiskReadsOrRefusesClearly) {
    const ImageCase& c = GetParam();
    TempDir dir;
    const std::string image = dir / "disk.img";
    const Made made = c.make(image);
    if (!made.skip.empty()) GTEST_SKIP() << made.skip;
    if (*c.refusal == '\0') {
        // Empty when the Python step printed nothing; without this check the cause would look like
        // a wrong listing.
        ASSERT_FALSE(made.truth.empty());
        EXPECT_EQ(Ours(ReadPartitionTable(image)), made.truth);
        return;
    }
    try {
        const PartitionTable t = ReadPartitionTable(image);
        ADD_FAILURE() << "read a table: " << Ours(t);
    } catch (const PartitionError& e) {
        EXPECT_EQ(e.kind, c.kind);
        // A refusal has to name the image as well as the reason.
        EXPECT_NE(std::string(e.what()).find(image), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Images, PartitionTableTest, ::testing::ValuesIn(kImages),
                         [](const auto& info) { return std::string(info.param.name); });

// Derived for the skips in SetUp. Its test runs through TEST_F and has no parameter, so it must
// not call GetParam().
class CopyPartitionTest : public PartitionTableTest {};

// The partition's bytes, through the copy every slice takes; a partition the
// image cuts short is no plain success.
TEST_F(CopyPartitionTest, CopiesExactlyThePartitionAndTellsWhenTheImageEndsFirst) {
    TempDir dir;
    const std::string image = dir / "disk.img";
    ASSERT_TRUE(Table(image, 20 * kMiB, kMbr).skip.empty());
    ::truncate(image.c_str(), 12 * kMiB);  // inside logical partition 6
    const std::string bytes = test::ReadFile(image);
    SystemFileServices files;
    NoNameRecorder names;

    struct {
        int number;
        CopyOutcome outcome;
        std::int64_t first, end;
    } const cases[] = {
        {5, CopyOutcome::Succeeded, 14336 * 512, 18432 * 512},
        {2, CopyOutcome::Succeeded, 6144 * 512, 10240 * 512},
        {6, CopyOutcome::Partial, 20480 * 512, 12 * kMiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        RecordingHost host;
        CopyState state;
        const std::string out = dir / ("part" + std::to_string(c.number));
        EXPECT_EQ(CopyPartition(image, c.number, out, state, {host, files, names}), c.outcome);
        EXPECT_EQ(test::ReadFile(out),
                  bytes.substr(static_cast<std::size_t>(c.first), static_cast<std::size_t>(c.end - c.first)));
        ASSERT_FALSE(host.notices.empty());
        if (c.outcome == CopyOutcome::Partial) {
            ASSERT_EQ(host.notices.size(), 2u);
            EXPECT_EQ(host.notices[0].text, "partition 6 ends at byte " + std::to_string(28672 * 512) +
                                                ", beyond the end of " + image + " at byte " +
                                                std::to_string(12 * kMiB));
            EXPECT_EQ(host.notices[1].caption, "Partial success.");
        } else {
            EXPECT_EQ(host.notices.back().caption, "Succeeded.");
        }
    }

    RecordingHost host;
    CopyState state;
    try {
        CopyPartition(image, 7, dir / "none", state, {host, files, names});
        ADD_FAILURE() << "copied a partition the table lacks";
    } catch (const PartitionError& e) {
        EXPECT_EQ(std::string(e.what()), image + " has no partition 7; its partitions are 1, 2, 3, 4, 5, 6");
    }
    EXPECT_FALSE(test::Exists(dir / "none"));
}

// Random GPTs with valid checksums, some of their entries hostile: each is
// read as sfdisk reads it, or refused; one whose entries are all sane is read.
TEST_F(PartitionTableTest, RandomGptsAreReadAsSfdiskReadsThemOrRefused) {
    TempDir dir;
    const auto made = RunProcess({"python3", SLIVERTON_PARTITION_IMAGES, "random", dir.path(), "130", "34"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    int listed = 0, refused = 0;
    std::istringstream lines(made.out);
    std::string image, verdict;
    while (lines >> image >> verdict) {
        SCOPED_TRACE(image + " (" + verdict + ")");
        const std::string truth = Truth(image);
        try {
            EXPECT_EQ(Ours(ReadPartitionTable(image)), truth);
            ++listed;
        } catch (const PartitionError& e) {
            EXPECT_NE(verdict, "sane") << e.what();
            EXPECT_NE(std::string(e.what()).find(image + ": "), std::string::npos) << e.what();
            ++refused;
        }
    }
    EXPECT_EQ(listed + refused, 130);
    // The generator's mix: both kinds must have been met.
    EXPECT_GT(listed, 20);
    EXPECT_GT(refused, 20);
}

// The reader stops after 60 partitions; the chain goes on, and so does the listing.
TEST_F(PartitionTableTest, ThreeThousandLogicalPartitionsAreAllListed) {
    TempDir dir;
    const std::string image = dir / "disk.img";
    const Made made = Generated(image, "ebr-3000", true);
    ASSERT_TRUE(made.skip.empty()) << made.skip;
    const PartitionTable t = ReadPartitionTable(image);
    ASSERT_EQ(t.partitions.size(), 3002u);
    EXPECT_TRUE(t.notice.empty()) << t.notice;
    for (std::size_t i = 2; i < t.partitions.size(); ++i) {
        const Partition& p = t.partitions[i];
        ASSERT_EQ(p.number, static_cast<int>(i + 3));
        // Logical k sits in the sector after its boot record, at 2048 + 2k.
        ASSERT_EQ(p.first, (2048 + 2 * static_cast<std::int64_t>(i - 2) + 1) * 512);
        ASSERT_EQ(p.Size(), 512);
        ASSERT_EQ(p.typeCode, "83");
    }
    // Where sfdisk lists them, it lists them alike.
    const std::string ours = Ours(t);
    ASSERT_GT(made.truth.size(), 1000u);
    EXPECT_EQ(ours.substr(0, made.truth.size()), made.truth);
}

// An MBR says nothing of its sector size; where the image can't tell either,
// the listing says which was taken, and no partition is copied unasked.
TEST_F(CopyPartitionTest, AnMbrThatFitsBothSectorSizesIsCopiedOnlyWhenOneIsGiven) {
    TempDir dir;
    const std::string image = dir / "disk.img";
    const Made made = Generated(image, "mbr-4096-blank");
    ASSERT_TRUE(made.skip.empty()) << made.skip;
    SystemFileServices files;
    NoNameRecorder names;
    RecordingHost host;
    CopyState state;

    const PartitionTable guessed = ReadPartitionTable(image);
    EXPECT_EQ(guessed.sectorSize, 512u);
    EXPECT_TRUE(guessed.sectorSizeUnclear);
    EXPECT_EQ(guessed.notice,
              image +
                  ": its MBR makes sense with 512- and 4096-byte sectors alike, which place its "
                  "partitions at different bytes; 512 was taken: give --sector-size 512 or "
                  "--sector-size 4096 to choose");
    try {
        CopyPartition(guessed, image, 1, dir / "out", state, {host, files, names});
        ADD_FAILURE() << "copied with a sector size nothing told";
    } catch (const PartitionError& e) {
        EXPECT_EQ(std::string(e.what()), guessed.notice);
    }
    EXPECT_FALSE(test::Exists(dir / "out"));

    for (const unsigned size : {512u, 4096u}) {
        const PartitionTable t = ReadPartitionTable(image, size);
        EXPECT_FALSE(t.sectorSizeUnclear);
        EXPECT_EQ(CopyPartition(t, image, 1, dir / "out", state, {host, files, names}),
                  CopyOutcome::Succeeded);
        const std::string bytes = test::ReadFile(dir / "out");
        ASSERT_EQ(bytes.size(), 256u * size);
        EXPECT_EQ(bytes.substr(bytes.size() - 16), size == 4096 ? "AT-4096-PLACE..." : "AT-512-PLACE....");
    }
}

// What can't be copied is named: a partition that starts past the end of the
// image; one that starts inside it gets what is there.
TEST_F(CopyPartitionTest, APartitionPastTheEndIsNamedAsSuch) {
    TempDir dir;
    const std::string image = dir / "disk.img";
    ASSERT_TRUE(Generated(image, "mbr-past-end").skip.empty());
    SystemFileServices files;
    NoNameRecorder names;
    RecordingHost host;
    CopyState state;
    const PartitionTable t = ReadPartitionTable(image);
    try {
        CopyPartition(t, image, 2, dir / "two", state, {host, files, names});
        ADD_FAILURE() << "copied a partition that is not there";
    } catch (const PartitionError& e) {
        EXPECT_EQ(std::string(e.what()), "partition 2 of " + image +
                                             " starts at byte 5242880, at or past the end of " + image +
                                             " at byte 3145728: nothing of it is there");
    }
    EXPECT_FALSE(test::Exists(dir / "two"));
    EXPECT_EQ(CopyPartition(t, image, 1, dir / "one", state, {host, files, names}), CopyOutcome::Partial);
    EXPECT_EQ(test::ReadFile(dir / "one").size(), 2u * kMiB);
}

#endif

}  // namespace
}  // namespace sliverton
