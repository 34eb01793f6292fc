#include "copy/resume.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>

#include "fake_files.h"
#include "os/errors.h"
#include "test_support.h"

namespace sliverton {
namespace {

using test::FakeFiles;
using test::FileSize;
using test::MakeFile;
using test::Pattern;
using test::ReadFile;
using test::RecordedNotice;
using test::RecordingHost;
using test::TempDir;
using test::WriteFile;

constexpr std::int64_t kMiB = 1 << 20;

// Overwrites `bytes.size()` bytes of `path` at `at`, keeping the rest.
void Overwrite(const std::string& path, std::int64_t at, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good());
}

struct TailCase {
    const char* name;
    std::int64_t targetBytes;  // a prefix of the slice this long ...
    std::int64_t damageAt;     // ... with a byte from here on (-1: none) ...
    std::int64_t damageBytes;  // ... this many of them, not the slice's
    std::int64_t span;         // the slice's length asked for (the source has less when it ends first)
    TailCheck::Kind kind;
    std::int64_t at;
    std::optional<std::int64_t> sliceBytes;
};

constexpr std::int64_t kFrom = 1000;
// The source holds 24 MiB after kFrom.
constexpr std::int64_t kSourceSlice = 24 * kMiB;
constexpr std::int64_t kLong = 20 * kMiB + 777;  // longer than the stretch checked
// Where the stretch checked of a kLong target starts: a whole block.
constexpr std::int64_t kLongStart = (kLong - kCheckedTail) / kBlock<std::int64_t> * kBlock<std::int64_t>;

class TailTest : public ::testing::TestWithParam<TailCase> {
protected:
    TempDir dir;
};

TEST_P(TailTest, ComparesTheLastStretchWithTheSlice) {
    const TailCase& c = GetParam();
    const std::string src = dir / "src.bin", dst = dir / "out.bin";
    MakeFile(src, kFrom + kSourceSlice);
    WriteFile(dst, Pattern(kFrom, static_cast<std::uint64_t>(c.targetBytes)));
    if (c.damageAt >= 0) {
        std::string other = Pattern(kFrom + c.damageAt, static_cast<std::uint64_t>(c.damageBytes));
        for (char& b : other) b = static_cast<char>(~b);
        Overwrite(dst, c.damageAt, other);
    }
    SystemFileServices files;
    std::unique_ptr<File> source = files.OpenRead(src), target;
    std::int64_t length = -1;
    ASSERT_EQ(files.OpenToResume(dst, source.get(), target, length), ResumeOpen::Opened);
    EXPECT_EQ(length, c.targetBytes);
    const TailCheck check = CheckTail(*source, kFrom, c.span, *target, length);
    EXPECT_EQ(check.kind, c.kind);
    EXPECT_EQ(check.at, c.at);
    EXPECT_EQ(check.sliceBytes, c.sliceBytes);
}

using Kind = TailCheck::Kind;
INSTANTIATE_TEST_SUITE_P(
    Cases, TailTest,
    ::testing::Values(
        TailCase{"Empty", 0, -1, 0, kSourceSlice, Kind::Matches, 0, {}},
        TailCase{"ShortPrefix", 5000, -1, 0, kSourceSlice, Kind::Matches, 5000, {}},
        TailCase{"LongPrefix", kLong, -1, 0, kSourceSlice, Kind::Matches, kLong, {}},
        TailCase{"WholeSlice", kSourceSlice, -1, 0, kSourceSlice, Kind::Matches, kSourceSlice, {}},
        // A crash's lost tail: cut back to the start of the block it begins in.
        TailCase{"BadTail", kLong, 18 * kMiB + 100, 777, kSourceSlice, Kind::BadTail, 18 * kMiB, {}},
        TailCase{"BadLastByte", 5000, 4999, 1, kSourceSlice, Kind::BadTail, 4096, {}},
        TailCase{"BadFromTheStretchsSecondByte",
                 kLong,
                 kLongStart + 1,
                 10,
                 kSourceSlice,
                 Kind::BadTail,
                 kLongStart,
                 {}},
        // Nothing checked is the slice's: not ours to overwrite.
        TailCase{
            "DiffersAtTheStretchsStart", kLong, kLongStart, 1, kSourceSlice, Kind::NotOurs, kLongStart, {}},
        TailCase{"DiffersAtByteZero", 5000, 0, 5000, kSourceSlice, Kind::NotOurs, 0, {}},
        // What lies before the stretch checked is trusted, unread.
        TailCase{"DifferenceBeforeTheStretch", kLong, 10, 1, kSourceSlice, Kind::Matches, kLong, {}},
        TailCase{"LongerThanTheSliceAskedFor", 5000, -1, 0, 4999, Kind::TooLong, 0, {}},
        // The slice asked for is longer than what the source has of it.
        TailCase{"LongerThanTheSourceHas",
                 kSourceSlice,
                 -1,
                 0,
                 kSourceSlice + 1,
                 Kind::Matches,
                 kSourceSlice,
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TailTest, ATargetLongerThanWhatTheSourceHasIsTooLong) {
    TempDir dir;
    const std::string src = dir / "src.bin", dst = dir / "out.bin";
    MakeFile(src, kFrom + 3000);
    WriteFile(dst, Pattern(kFrom, 3000) + "more");
    SystemFileServices files;
    std::unique_ptr<File> source = files.OpenRead(src), target;
    std::int64_t length = 0;
    ASSERT_EQ(files.OpenToResume(dst, source.get(), target, length), ResumeOpen::Opened);
    const TailCheck check = CheckTail(*source, kFrom, 1 << 20, *target, length);
    EXPECT_EQ(check.kind, Kind::TooLong);
    EXPECT_EQ(check.sliceBytes, 3000);
}

// A run that ended part-way (stopped by the user, a full disk), then the same
// slice resumed: the target is the slice, and this run counted only its own.
struct StopCase {
    const char* name;
    bool fastPath;
    bool buffered;
    bool sparse;       // the source has a hole in the slice
    bool diskFull;     // the first run ends on a full disk instead of a stop
    std::int64_t cut;  // bytes at the killed target's end then spoilt (a crash's lost pages)
};

class ResumeCopyTest : public ::testing::TestWithParam<StopCase> {
protected:
    TempDir dir;
    std::string src = dir / "src.bin";
    std::string dst = dir / "out.bin";
    RecordingHost host;
    NoNameRecorder names;
};

TEST_P(ResumeCopyTest, GoesOnWhereTheFirstRunStopped) {
    const StopCase& c = GetParam();
    constexpr std::int64_t from = 3333, length = 9 * kMiB + 555;
    if (c.sparse) {
        test::MakeSparseFile(src, from + length, from + 6 * kMiB, Pattern(0, 2 * kMiB));
    } else {
        MakeFile(src, from + length + 100);
    }
    const std::string slice = ReadFile(src).substr(from, length);
    const CopyFields fields{src, dst, std::to_string(from), std::to_string(from + length)};

    FakeFiles first;
    first.fastPath = c.fastPath;
    first.buffered = c.buffered;
    CopyState state;
    if (c.diskFull) {
        first.failWriteAt = 5 * kMiB + 100;
        EXPECT_THROW(CopyRange(fields, state, {host, first, names}), IoError);
    } else {
        host.onPump = [&] {
            if (state.written > 4 * kMiB) state.stopRequested = true;
        };
        EXPECT_EQ(CopyRange(fields, state, {host, first, names}), CopyOutcome::Stopped);
        host.onPump = nullptr;
    }
    const std::int64_t had = FileSize(dst);
    ASSERT_GT(had, 4 * kMiB);
    ASSERT_LT(had, length);
    ASSERT_EQ(ReadFile(dst), slice.substr(0, static_cast<std::size_t>(had)));
    if (c.cut) Overwrite(dst, had - c.cut, std::string(static_cast<std::size_t>(c.cut), '\x5a'));

    FakeFiles again;
    again.fastPath = c.fastPath;
    again.buffered = c.buffered;
    ResumeReport report;
    int told = 0;
    report.decided = [&](const ResumeReport&) { ++told; };
    host.notices.clear();
    state = {};
    EXPECT_EQ(CopyRange(fields, state, {host, again, names, &report}), CopyOutcome::Succeeded);
    EXPECT_EQ(ReadFile(dst), slice);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(report.resumed);
    EXPECT_EQ(report.found, had);
    // A spoilt tail is cut back to a whole block at or before its first byte
    // (one that happens to match the slice's moves it later).
    if (c.cut) {
        EXPECT_LE(report.kept, had - c.cut);
        EXPECT_GT(report.kept, had - c.cut - kBlock<std::int64_t>);
        EXPECT_EQ(report.kept % kBlock<std::int64_t>, 0);
    } else {
        EXPECT_EQ(report.kept, had);
    }
    EXPECT_EQ(state.kept, report.kept);
    EXPECT_EQ(state.written, length - report.kept);
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, std::to_string(length - report.kept) + " bytes have been written.");
#ifndef _WIN32
    if (c.sparse && c.fastPath) {
        struct stat st;
        ASSERT_EQ(::stat(dst.c_str(), &st), 0);
        EXPECT_LT(st.st_blocks * 512, 4 * kMiB) << "the source's hole stays a hole";
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, ResumeCopyTest,
                         ::testing::Values(StopCase{"Transfers", true, false, false, false, 0},
                                           StopCase{"Blocks", false, false, false, false, 0},
                                           StopCase{"Buffered", true, true, false, false, 0},
                                           StopCase{"AfterAFullDisk", true, true, false, true, 0},
                                           StopCase{"SpoiltTail", true, false, false, false, 3 * kMiB + 7},
                                           StopCase{"SpoiltTailBlocks", false, false, false, false, 4097},
                                           StopCase{"Sparse", true, false, true, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// What is refused changes nothing: the target keeps its bytes.
struct RefusalCase {
    const char* name;
    std::string target;  // its bytes; the source holds Pattern(0, 10000)
    std::string to;
    std::string notice;  // "$D" is the target, "$S" the source
};

class ResumeRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ResumeRefusalTest, LeavesTheTargetAsItWas) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    const std::string src = dir / "src.bin", dst = dir / "out.bin";
    MakeFile(src, 10000);
    WriteFile(dst, c.target);
    RecordingHost host;
    NoNameRecorder names;
    SystemFileServices files;
    ResumeReport report;
    CopyState state;
    EXPECT_EQ(CopyRange({src, dst, "100", c.to}, state, {host, files, names, &report}), CopyOutcome::Refused);
    EXPECT_EQ(ReadFile(dst), c.target);
    EXPECT_FALSE(report.resumed);
    ASSERT_EQ(host.notices.size(), 1u);
    std::string notice = c.notice;
    notice.replace(notice.find("$D"), 2, dst);
    notice.replace(notice.find("$S"), 2, src);
    EXPECT_EQ(host.notices[0], (RecordedNotice{"Problem.", notice, NoticeIcon::None}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResumeRefusalTest,
    ::testing::Values(RefusalCase{"AnotherFile", "another file", "10000",
                                  "$D is not a copy of this slice: its byte 0 differs from byte 100 of $S; "
                                  "nothing was changed"},
                      RefusalCase{"LongerThanTheSlice", Pattern(100, 600), "600",
                                  "$D holds 600 bytes, more than the 500 bytes of the slice of $S; nothing "
                                  "was changed"},
                      RefusalCase{"LongerThanTheSourceHas", Pattern(100, 9900) + "x", "20000",
                                  "$D holds 9901 bytes, more than the 9900 bytes of the slice of $S; nothing "
                                  "was changed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResumeTest, AMissingTargetIsAnOrdinaryCopyAndAFolderIsRefused) {
    TempDir dir;
    const std::string src = dir / "src.bin", dst = dir / "out.bin";
    MakeFile(src, 10000);
    RecordingHost host;
    NoNameRecorder names;
    SystemFileServices files;
    ResumeReport report;
    CopyState state;
    EXPECT_EQ(CopyRange({src, dst, "100", "9000"}, state, {host, files, names, &report}),
              CopyOutcome::Succeeded);
    EXPECT_FALSE(report.resumed);
    EXPECT_EQ(ReadFile(dst), Pattern(100, 8900));

    const std::string folder = dir / "folder";
    std::filesystem::create_directory(folder);
    host.notices.clear();
    EXPECT_EQ(CopyRange({src, folder, "100", "9000"}, state, {host, files, names, &report}),
              CopyOutcome::Refused);
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, folder + " is not a regular file: only a file can be gone on with");
}

}  // namespace
}  // namespace sliverton
