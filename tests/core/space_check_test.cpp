// A target whose disk can't hold the slice is refused before anything is
// created or emptied and before the names are recorded: a file system's
// largest file (FAT's 4 GiB - 1) and its free space, with the holes a sparse
// source keeps, the extents a copy shares and the space a replaced file gives
// back taken into account. The file systems here are the fake's; the
// system's own answers are checked against real files at the end.
#include "copy/space_check.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "copy/range_copy.h"
#include "copy/resume.h"
#include "fake_files.h"
#include "os/platform.h"
#include "test_support.h"
#include "virtual_files.h"

namespace sliverton {
namespace {

using test::Exists;
using test::FakeFiles;
using test::FileSize;
using test::MakeFile;
using test::MakeSparseFile;
using test::Pattern;
using test::ReadFile;
using test::RecordedNotice;
using test::RecordingHost;
using test::TempDir;
using test::VirtualFiles;
using test::WriteFile;

class CountingRecorder : public NameRecorder {
public:
    void RecordNames(const std::string&, const std::string&) override { ++records; }
    int records = 0;
};

RecordedNotice Problem(const std::string& text) { return {"Problem.", text, NoticeIcon::None}; }
RecordedNotice Succeeded(std::int64_t n) {
    return {"Succeeded.", std::to_string(n) + " bytes have been written.", NoticeIcon::None};
}

TargetRoom Fat32() {
    TargetRoom room;
    room.fileSystem = "FAT32";
    room.largestFile = 0xFFFFFFFFu;
    room.freeBytes = 64ull << 30;
    room.keepsHoles = false;
    return room;
}

// ---- the largest file: slices of several GiB that exist only in memory ----

struct FatCase {
    const char* name;
    std::int64_t sourceSize;
    std::int64_t from, to;
    const char* refusal;  // nullptr: copied
};

class FatLimitTest : public ::testing::TestWithParam<FatCase> {};

TEST_P(FatLimitTest, SliceAboveTheLargestFileIsRefusedBeforeTheTargetIsCreated) {
    const FatCase& c = GetParam();
    VirtualFiles files;
    files.sourceSize = c.sourceSize;
    files.fastPath = true;
    files.room = Fat32();
    RecordingHost host;
    CountingRecorder names;
    CopyState state;
    const CopyOutcome outcome = CopyRange(
        {"disk.img", "out.bin", std::to_string(c.from), std::to_string(c.to)}, state, {host, files, names});
    if (c.refusal) {
        EXPECT_EQ(outcome, CopyOutcome::Refused);
        EXPECT_EQ(host.notices, std::vector{Problem(c.refusal)});
        EXPECT_FALSE(files.created);
        EXPECT_EQ(names.records, 0);
        EXPECT_FALSE(host.progressShown);
    } else {
        const std::int64_t length = std::max<std::int64_t>(std::min(c.to, c.sourceSize) - c.from, 0);
        EXPECT_EQ(outcome, CopyOutcome::Succeeded);
        EXPECT_EQ(host.notices, std::vector{Succeeded(length)});
        EXPECT_EQ(files.received, length);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fat, FatLimitTest,
    ::testing::Values(
        FatCase{
            "SixGiBPartition", 8ll << 30, 1ll << 20, (1ll << 20) + (6ll << 30),
            "out.bin: the slice is 6442450944 bytes; files on this disk (FAT32) can hold at most 4294967295"},
        FatCase{"LargestFileExactly", 5ll << 30, 0, 4294967295ll, nullptr},
        FatCase{
            "OneByteAbove", 5ll << 30, 0, 4294967296ll,
            "out.bin: the slice is 4294967296 bytes; files on this disk (FAT32) can hold at most 4294967295"},
        // Only what the source holds of the slice counts.
        FatCase{"EndBeyondTheSource", 4294967295ll, 0, 6ll << 30, nullptr},
        FatCase{"StartBeyondTheSource", 1ll << 20, 5ll << 30, 12ll << 30, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- free space, with real files under the fake's file system -------------

class FreeSpaceTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string src = dir / "src.bin";
    std::string dst = dir / "out.bin";
    FakeFiles files;
    RecordingHost host;
    CountingRecorder names;
    CopyState state;

    TargetRoom Room(std::uint64_t free, std::uint64_t givenBack = 0) {
        TargetRoom room;
        room.fileSystem = "ext4";
        room.freeBytes = free;
        room.givenBack = givenBack;
        return room;
    }
    CopyOutcome Run(const std::string& from, const std::string& to) {
        return CopyRange({src, dst, from, to}, state, {host, files, names});
    }
    // Another run of the same test, judged on its own.
    void Again() {
        host.notices.clear();
        names.records = 0;
    }
    void ExpectRefused(const std::string& text) {
        EXPECT_EQ(host.notices, std::vector{Problem(dst + text)});
        EXPECT_EQ(names.records, 0);
    }
};

TEST_F(FreeSpaceTest, SliceAboveTheFreeSpaceIsRefusedAndOneThatFitsIsCopied) {
    MakeFile(src, 50000);
    files.room = Room(29999);
    EXPECT_EQ(Run("10000", "40000"), CopyOutcome::Refused);
    ExpectRefused(": the slice needs 30000 bytes, the disk has 29999 free");
    EXPECT_FALSE(Exists(dst));

    Again();
    files.room = Room(30000);
    EXPECT_EQ(Run("10000", "40000"), CopyOutcome::Succeeded);
    EXPECT_TRUE(ReadFile(dst) == Pattern(10000, 30000));
}

TEST_F(FreeSpaceTest, ReplacedTargetGivesBackItsSpaceAndIsLeftAloneWhenThatIsNotEnough) {
    MakeFile(src, 50000);
    MakeFile(dst, 20000);
    files.room = Room(10000, 20000);
    EXPECT_EQ(Run("0", "30001"), CopyOutcome::Refused);
    ExpectRefused(
        ": the slice needs 30001 bytes, the disk has 30000 free (20000 of them from the file it replaces)");
    EXPECT_TRUE(ReadFile(dst) == Pattern(0, 20000)) << "a refused copy must not empty the old target";

    Again();
    EXPECT_EQ(Run("0", "30000"), CopyOutcome::Succeeded);
    EXPECT_TRUE(ReadFile(dst) == Pattern(0, 30000));
}

// A copy that goes on with an unfinished target needs room for the rest only.
TEST_F(FreeSpaceTest, ResumedCopyNeedsRoomForWhatIsNotCopiedYet) {
    MakeFile(src, 50000);
    WriteFile(dst, Pattern(0, 20000));
    ResumeReport report;
    const CopyServices resuming{host, files, names, &report};
    files.room = Room(9999, 20000);
    EXPECT_EQ(CopyRange({src, dst, "0", "30000"}, state, resuming), CopyOutcome::Refused);
    ExpectRefused(
        ": the slice needs 30000 bytes, the disk has 29999 free (20000 of them in the part already copied)");
    EXPECT_TRUE(ReadFile(dst) == Pattern(0, 20000));

    Again();
    files.room = Room(10000, 20000);
    EXPECT_EQ(CopyRange({src, dst, "0", "30000"}, state, resuming), CopyOutcome::Succeeded);
    EXPECT_TRUE(report.resumed);
    EXPECT_TRUE(ReadFile(dst) == Pattern(0, 30000));
}

TEST_F(FreeSpaceTest, CopyThatSharesExtentsOrAFileSystemThatCannotTellIsNotChecked) {
    MakeFile(src, 50000);
    TargetRoom shared = Room(0);
    shared.sharesExtents = true;
    files.room = shared;
    EXPECT_EQ(Run("0", "50000"), CopyOutcome::Succeeded);

    files.room.reset();
    files.roomUnknown = true;
    EXPECT_EQ(Run("0", "50000"), CopyOutcome::Succeeded);
    EXPECT_TRUE(ReadFile(dst) == Pattern(0, 50000));
}

// Windows' copy writes a source's holes as zeros, so it takes them for data.
#ifndef _WIN32
TEST_F(FreeSpaceTest, HolesOfASparseSourceCountOnlyWhereTheTargetCannotKeepThem) {
    const std::int64_t size = 8 << 20, at = 3 << 20;
    MakeSparseFile(src, size, at, Pattern(at, 64 << 10));
    TargetRoom room = Room(1 << 20);
    files.room = room;
    EXPECT_EQ(Run("0", std::to_string(size)), CopyOutcome::Succeeded);
    EXPECT_EQ(FileSize(dst), size);
    EXPECT_TRUE(ReadFile(dst).substr(at, 64 << 10) == Pattern(at, 64 << 10));

    Again();
    room.keepsHoles = false;
    files.room = room;
    EXPECT_EQ(Run("0", std::to_string(size)), CopyOutcome::Refused);
    ExpectRefused(": the slice needs 8388608 bytes, the disk has 1048576 free");

    // A source that can't tell its holes is all data.
    Again();
    files.room = Room(1 << 20);
    files.fastPath = false;
    EXPECT_EQ(Run("0", std::to_string(size)), CopyOutcome::Refused);
    ExpectRefused(": the slice needs 8388608 bytes, the disk has 1048576 free");
}

TEST(DataBytesTest, CountsTheDataInsideTheSliceOnly) {
    TempDir dir;
    const std::string src = dir / "sparse.bin";
    // Data at [1 MiB, 1 MiB + 8 KiB) of a 4 MiB file.
    MakeSparseFile(src, 4 << 20, 1 << 20, Pattern(0, 8192));
    SystemFileServices files;
    std::unique_ptr<File> f = files.OpenRead(src);
    ASSERT_TRUE(f);
    f->Seek(12345);
    EXPECT_EQ(DataBytes(*f, 0, 4 << 20), 8192u);
    EXPECT_EQ(DataBytes(*f, (1 << 20) + 4096, 4 << 20), 4096u);
    EXPECT_EQ(DataBytes(*f, 0, (1 << 20) + 100), 100u);
    EXPECT_EQ(DataBytes(*f, 2 << 20, 4 << 20), 0u);
    char byte = 0;
    std::size_t got = 0;
    ASSERT_TRUE(f->Read(&byte, 1, got));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(byte, 0) << "the position must be left where it was";
}
#endif

// ---- what the system itself tells -----------------------------------------

TEST(SystemRoomTest, TellsTheFreeSpaceAndWhatAReplacedFileGivesBack) {
    TempDir dir;
    const std::string src = dir / "src.bin", old = dir / "old.bin";
    MakeFile(src, 5000);
    MakeFile(old, 300000);
    SystemFileServices files;
    std::unique_ptr<File> source = files.OpenRead(src);
    ASSERT_TRUE(source);

    const std::optional<TargetRoom> fresh = files.RoomFor(dir / "new.bin", *source);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh->freeBytes) << "the test folder's disk counts its blocks";
    EXPECT_GT(*fresh->freeBytes, 0u);
    EXPECT_EQ(fresh->givenBack, 0u);
    EXPECT_FALSE(fresh->largestFile);

    const std::optional<TargetRoom> replaced = files.RoomFor(old, *source);
    ASSERT_TRUE(replaced);
    EXPECT_GE(replaced->givenBack, 300000u);
    EXPECT_LT(replaced->givenBack, 300000u + (1u << 20));

    // The source itself and a folder are for the checks that follow.
    EXPECT_FALSE(files.RoomFor(src, *source));
    EXPECT_FALSE(files.RoomFor(dir.path(), *source));
    EXPECT_FALSE(files.RoomFor(dir / "missing/new.bin", *source));
#ifndef _WIN32
    EXPECT_FALSE(files.RoomFor("/dev/null", *source));
    ASSERT_EQ(::symlink((dir / "nowhere/x").c_str(), (dir / "dangling").c_str()), 0);
    EXPECT_FALSE(files.RoomFor(dir / "dangling", *source));
    // Another user's link, which the copy won't follow, is refused as such.
    if (::geteuid() == 0) {
        ASSERT_EQ(::symlink(old.c_str(), (dir / "theirs").c_str()), 0);
        ASSERT_EQ(::lchown((dir / "theirs").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(files.RoomFor(dir / "theirs", *source));
        ASSERT_EQ(::lchown((dir / "theirs").c_str(), 0, 0), 0);
        EXPECT_TRUE(files.RoomFor(dir / "theirs", *source));
    }
    // A bare name is made in the current folder.
    const std::string here = files.CurrentDirectory();
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const std::optional<TargetRoom> bare = files.RoomFor("new.bin", *source);
    EXPECT_EQ(::chdir(here.c_str()), 0);
    EXPECT_TRUE(bare && bare->freeBytes);
#endif
    EXPECT_EQ(source->Size(), 5000);
}

}  // namespace
}  // namespace sliverton
