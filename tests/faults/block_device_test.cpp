// A disk or a partition as the source. stat gives a block device the size 0,
// so its size must come from the device itself. A loop device over a sparse
// image stands in for a disk.
#include <gtest/gtest.h>

#include "copy/copy_fields.h"
#include "fault_support.h"
#include "os/platform.h"
#include "partitions/partitions.h"
#include "test_support.h"
#include "window/source_probe.h"

namespace sliverton::faults {
namespace {

using test::MakeSparseFile;
using test::Pattern;
using test::ReadFile;
using test::RecordingHost;
using test::TempDir;

constexpr std::int64_t kMiB = 1024 * 1024;

// A loop device attached to an image for the time of a test (root only).
class LoopDevice {
public:
    explicit LoopDevice(const std::string& image, const char* sectorSize = "512") {
        const Outcome o =
            test::RunProcess({"losetup", "--sector-size", sectorSize, "--find", "--show", image}, {"", 30});
        if (o.exitCode != 0 || o.out.empty()) {
            reason_ = "no loop device can be attached here: " + Describe(o);
            return;
        }
        path_ = o.out.substr(0, o.out.find('\n'));
    }
    ~LoopDevice() {
        if (!path_.empty()) test::RunProcess({"losetup", "--detach", path_}, {"", 30});
    }
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }

private:
    std::string path_, reason_;
};

TEST(BlockDeviceTest, SizeIsTheDevicesForTheProbeAndTheCommandLine) {
    TempDir dir;
    // 64 MiB, holding the pattern in its last 4 KiB.
    const std::string image = dir / "disk.img";
    MakeSparseFile(image, 64 * kMiB, 64 * kMiB - 4096, Pattern(0, 4096));
    LoopDevice loop(image);
    if (loop.path().empty()) GTEST_SKIP() << loop.reason();

    SystemFileServices files;
    EXPECT_EQ(QueryFileSize(files, loop.path()), 64 * kMiB);
    CopyFields fields{loop.path(), "", "5", "7"};
    RecordingHost host;
    ProbeSource(fields, host, files);
    EXPECT_EQ(fields.to, "67108864");
    EXPECT_EQ(fields.from, "0");
    EXPECT_TRUE(host.notices.empty());

    // A length inside the device, and one that runs past its end: the copy
    // ends where the device does.
    struct Case {
        const char* from;
        const char* to;
        std::int64_t count;
        std::int64_t patternFrom;
    };
    for (const Case& c :
         {Case{"0x3FFF000", "+1K", 1024, 0}, Case{"65535K", "+1M", 1024, 3072}, Case{"64MiB", "+1", 0, 0}}) {
        SCOPED_TRACE(std::string(c.from) + " " + c.to);
        const std::string out = dir / "out.bin";
        const Outcome o = RunProgram({kCliPath, "--quiet", "--", loop.path(), c.from, c.to, out});
        Report("a slice of a loop device", o);
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.out, "Succeeded. " + std::to_string(c.count) + " bytes have been written.\n");
        EXPECT_TRUE(ReadFile(out) ==
                    Pattern(static_cast<std::uint64_t>(c.patternFrom), static_cast<std::uint64_t>(c.count)));
    }
}

// A disk with 4096-byte sectors is read in its own sector size. An MBR does
// not tell it; read as an image file, the same bytes would be taken for 512.
TEST(BlockDeviceTest, PartitionsOfADiskInItsOwnSectorSize) {
    if (!PartitionTablesAvailable()) GTEST_SKIP() << "this build reads no partition tables";
    TempDir dir;
    const std::string image = dir / "disk.img";
    MakeSparseFile(image, 64 * kMiB, 2 * kMiB, Pattern(0, 4096));
    LoopDevice loop(image, "4096");
    if (loop.path().empty()) GTEST_SKIP() << loop.reason();
    test::WriteFile(dir / "script", "label: dos\nstart=512, size=1024\n");
    const Outcome made =
        test::RunProcess({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", loop.path(), dir / "script"});
    if (made.exitCode != 0) GTEST_SKIP() << "sfdisk failed: " << Describe(made);

    const PartitionTable table = ReadPartitionTable(loop.path());
    EXPECT_EQ(table.kind, "dos");
    EXPECT_EQ(table.sectorSize, 4096u);
    EXPECT_EQ(table.sourceSize, 64 * kMiB);
    ASSERT_EQ(table.partitions.size(), 1u);
    EXPECT_EQ(table.partitions[0].first, 2 * kMiB);
    EXPECT_EQ(table.partitions[0].end, 6 * kMiB);

    const Outcome o = RunProgram({kCliPath, "--partition", "1", loop.path(), dir / "part.bin"});
    Report("a partition of a loop device", o);
    EXPECT_EQ(o.exitCode, 0);
    const std::string part = ReadFile(dir / "part.bin");
    EXPECT_EQ(part.size(), static_cast<std::size_t>(4 * kMiB));
    EXPECT_TRUE(part.substr(0, 4096) == Pattern(0, 4096));
}

}  // namespace
}  // namespace sliverton::faults
