// The large-transfer path beneath the block loop must be invisible: the same
// counters, the same values on the bar, notices and bytes on disk as 2048-byte
// blocks, also when something fails in the middle of a transfer. It reports
// and pumps once per stretch moved instead of once per block, so it shows each
// value once and never pumps more often than the block loop.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

#include "copy/progress.h"
#include "copy/range_copy.h"
#include "fake_files.h"
#include "os/errors.h"
#include "os/platform.h"
#include "test_support.h"
#include "virtual_files.h"

namespace sliverton {
namespace {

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

constexpr std::int64_t kChunk = static_cast<std::int64_t>(kTransferChunk);

// Everything a run leaves behind that someone could observe.
struct RunRecord {
    CopyOutcome outcome = CopyOutcome::Busy;
    std::string error;  // the message of an escaping IoError
    std::vector<RecordedNotice> notices;
    std::vector<int> progress;
    long pumps = 0;
    std::int64_t written = 0;
    std::int64_t remaining = 0;
    std::string bytes;
};

// What the bar shows: the values handed to it, each run of repeats once.
std::vector<int> Shown(std::vector<int> progress) {
    progress.erase(std::unique(progress.begin(), progress.end()), progress.end());
    return progress;
}

void ExpectSameProgress(const std::vector<int>& fast, const std::vector<int>& plain) {
    const std::vector<int> a = Shown(fast), b = Shown(plain);
    ASSERT_EQ(a.size(), b.size()) << "distinct values shown";
    auto diff = std::mismatch(a.begin(), a.end(), b.begin());
    EXPECT_TRUE(diff.first == a.end()) << "the bar's value " << (diff.first - a.begin())
                                       << " differs: " << *diff.first << " vs " << *diff.second;
}

void ExpectSameRun(const RunRecord& fast, const RunRecord& plain) {
    EXPECT_EQ(fast.outcome, plain.outcome);
    EXPECT_EQ(fast.error, plain.error);
    EXPECT_EQ(fast.notices, plain.notices);
    EXPECT_LE(fast.pumps, plain.pumps);
    EXPECT_EQ(fast.pumps > 0, plain.pumps > 0);
    EXPECT_EQ(fast.written, plain.written);
    EXPECT_EQ(fast.remaining, plain.remaining);
    ExpectSameProgress(fast.progress, plain.progress);
    EXPECT_EQ(fast.bytes.size(), plain.bytes.size());
    EXPECT_TRUE(fast.bytes == plain.bytes);
}

// A stop asked for once `from` bytes are written: the block loop stops at the
// block that gets there, the mover at the end of the stretch it was moving,
// a block boundary; either way the target holds exactly the blocks counted.
void ExpectStoppedAtABlockBoundary(const RunRecord& fast, const RunRecord& plain, std::int64_t from,
                                   std::int64_t sliceLength) {
    EXPECT_EQ(plain.outcome, CopyOutcome::Stopped);
    EXPECT_EQ(fast.outcome, CopyOutcome::Stopped);
    EXPECT_TRUE(fast.notices.empty());
    EXPECT_EQ(plain.written, (from + kBlock<std::int64_t> - 1) / kBlock<std::int64_t> * kBlock<std::int64_t>);
    EXPECT_GE(fast.written, plain.written);
    EXPECT_LT(fast.written, sliceLength) << "the stop came after the whole slice";
    EXPECT_EQ(fast.written % kBlock<std::int64_t>, 0);
    EXPECT_EQ(static_cast<std::int64_t>(fast.bytes.size()), fast.written);
    EXPECT_EQ(fast.written + fast.remaining, sliceLength);
}

class FastPathTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string src = dir / "src.bin";
    std::string dst = dir / "out.bin";

    bool hostServes = true;  // the run's host has events to serve while the target is flushed
    RunRecord Copy(FileServices& files, std::int64_t from, std::int64_t to,
                   const std::function<void(RecordingHost&, CopyState&)>& onPump = {}) {
        RunRecord r;
        RecordingHost host;
        host.servesWhileWaiting = hostServes;
        CopyState state;
        if (onPump) host.onPump = [&] { onPump(host, state); };
        NoNameRecorder names;
        try {
            r.outcome =
                CopyRange({src, dst, std::to_string(from), std::to_string(to)}, state, {host, files, names});
        } catch (const IoError& e) {
            r.error = e.what();
        }
        r.notices = host.notices;
        r.progress = host.progress;
        r.pumps = host.pumps;
        r.written = state.written;
        r.remaining = state.remaining;
        r.bytes = ReadFile(dst);
        return r;
    }

    RunRecord Plain(std::int64_t from, std::int64_t to,
                    const std::function<void(RecordingHost&, CopyState&)>& onPump = {}) {
        FakeFiles plain;
        plain.fastPath = false;
        return Copy(plain, from, to, onPump);
    }

    // The same run with the same faults, by the faster way and by the block loop alone.
    struct TwoRuns {
        RunRecord fast, plain;
        int fastReads = 0, fastTransfers = 0;  // what the faster way asked of the files
    };
    TwoRuns BothWays(std::int64_t from, std::int64_t to, const std::function<void(FakeFiles&)>& faults) {
        FakeFiles fast, plain;
        faults(fast);
        faults(plain);
        plain.fastPath = false;
        TwoRuns r;
        r.plain = Copy(plain, from, to);
        r.fast = Copy(fast, from, to);
        r.fastReads = fast.reads;
        r.fastTransfers = fast.transfers;
        return r;
    }
};

struct SliceCase {
    const char* name;
    std::int64_t size;
    std::int64_t from;
    std::int64_t to;
};

class FastSliceTest : public FastPathTest, public ::testing::WithParamInterface<SliceCase> {};

TEST_P(FastSliceTest, BehavesExactlyLikeTheBlockLoop) {
    const SliceCase& c = GetParam();
    MakeFile(src, static_cast<std::uint64_t>(c.size));
    const RunRecord plain = Plain(c.from, c.to);
    const std::int64_t copied = std::clamp<std::int64_t>(c.size - c.from, 0, c.to - c.from);
    ASSERT_EQ(plain.outcome, CopyOutcome::Succeeded);
    ASSERT_TRUE(plain.bytes ==
                Pattern(static_cast<std::uint64_t>(c.from), static_cast<std::uint64_t>(copied)));

    // Through the wrapper, to see that whole chunks were moved without block reads.
    FakeFiles probed;
    const RunRecord wrapped = Copy(probed, c.from, c.to);
    ExpectSameRun(wrapped, plain);
    EXPECT_GE(probed.transfers, copied / kChunk);
    EXPECT_LE(probed.reads, kChunk / kBlock<std::int64_t> + 1);

    // And on the plain POSIX files, as the front ends use them.
    SystemFileServices real;
    ExpectSameRun(Copy(real, c.from, c.to), plain);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FastSliceTest,
    ::testing::Values(
        // An unaligned start, two whole chunks and a tail that ends in a partial block.
        SliceCase{"UnalignedStartPartialLastBlock", 3 * kChunk, 777, 777 + 2 * kChunk + 5000},
        SliceCase{"ExactlyOneChunk", kChunk, 0, kChunk}, SliceCase{"LessThanAChunk", kChunk, 3, kChunk - 1},
        // "to" far beyond the end: the transfer at the end comes back short.
        SliceCase{"SlicePastTheEnd", 3 * kChunk + 100, 12345, 10 * kChunk},
        // The file ends exactly where a chunk does, the slice goes on.
        SliceCase{"FileEndsOnAChunkBoundary", 1234 + 2 * kChunk, 1234, 5 * kChunk},
        SliceCase{"ManyChunks", 5 * kChunk, 1, 4 * kChunk + 1 + 3 * kBlock<std::int64_t>}),
    [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* name;
    std::int64_t badByte;  // counted from the start of the slice
};

class FastReadFailureTest : public FastPathTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FastReadFailureTest, IsReportedAtTheSameBlockWithTheSameBytes) {
    const std::int64_t from = 4321, to = from + 3 * kChunk + 999;
    MakeFile(src, 4 * kChunk);
    const std::int64_t bad = from + GetParam().badByte;

    const TwoRuns runs = BothWays(from, to, [&](FakeFiles& f) { f.badByte = bad; });
    const RunRecord &fast = runs.fast, &plain = runs.plain;
    EXPECT_GE(runs.fastTransfers, 1);
    // What the transfer moved before the bad byte stays: the block loop reads
    // only the failing block, not the transfer's stretch again.
    EXPECT_EQ(runs.fastReads, 1);

    ExpectSameRun(fast, plain);
    const std::int64_t good = GetParam().badByte / kBlock<std::int64_t> * kBlock<std::int64_t>;
    const RecordedNotice readError{"Error", "Error reading source file " + src + " ..", NoticeIcon::Error};
    EXPECT_EQ(fast.outcome, CopyOutcome::Partial);
    EXPECT_EQ(
        fast.notices,
        (std::vector<RecordedNotice>{
            readError,
            {"Partial success.", std::to_string(good) + " bytes have been written.", NoticeIcon::None}}));
    EXPECT_TRUE(fast.bytes == Pattern(static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(good)));
    EXPECT_EQ(Shown(fast.progress).back(), Percent(good, to - from));
}

INSTANTIATE_TEST_SUITE_P(Table, FastReadFailureTest,
                         ::testing::Values(FaultCase{"FirstByte", 0},
                                           FaultCase{"MidBlockOfFirstChunk", 1000 * kBlock<std::int64_t> + 5},
                                           FaultCase{"LastByteOfFirstChunk", kChunk - 1},
                                           FaultCase{"FirstByteOfSecondChunk", kChunk},
                                           FaultCase{"BlockBoundaryInSecondChunk",
                                                     kChunk + 7 * kBlock<std::int64_t>},
                                           FaultCase{"InTheTailAfterTheChunks", 3 * kChunk + 500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FastPathTest, StopDuringAChunkKeepsExactlyTheReportedBlocks) {
    MakeFile(src, 3 * kChunk);
    const std::int64_t stopFrom = kChunk + 476 * kBlock<std::int64_t>;  // inside the second chunk
    auto stop = [&](RecordingHost&, CopyState& state) {
        if (state.written >= stopFrom) state.stopRequested = true;
    };
    const RunRecord plain = Plain(5, 3 * kChunk, stop);
    SystemFileServices real;
    const RunRecord fast = Copy(real, 5, 3 * kChunk, stop);
    ExpectStoppedAtABlockBoundary(fast, plain, stopFrom, 3 * kChunk - 5);
    EXPECT_TRUE(fast.bytes == Pattern(5, static_cast<std::uint64_t>(fast.written)));
}

// File-size limits, SIGXFSZ and /dev/shm are POSIX.
// Between file systems the bytes go through a buffer. A write the target
// refuses part-way through a transfer ends the run where the block loop's
// would: the same error, counters, progress and bytes, never a success, and
// the target holds exactly the source's bytes up to the failure.
struct WriteFailureCase {
    const char* name;
    std::int64_t failAt;  // the first byte of the target that can't be written
};

class BufferedWriteFailureTest : public FastPathTest,
                                 public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(BufferedWriteFailureTest, EndsTheRunAtTheSameByteAsTheBlockLoop) {
    const WriteFailureCase& c = GetParam();
    MakeFile(src, 3 * kChunk);
    FakeFiles plain;
    plain.fastPath = false;
    plain.failWriteAt = c.failAt;
    const RunRecord expected = Copy(plain, 333, 3 * kChunk - 10);
    FakeFiles buffered;
    buffered.buffered = true;
    buffered.failWriteAt = c.failAt;
    const RunRecord fast = Copy(buffered, 333, 3 * kChunk - 10);
    ExpectSameRun(fast, expected);
    EXPECT_EQ(fast.error, OsErrorText("write to", dst, ENOSPC));
    EXPECT_TRUE(fast.notices.empty()) << fast.notices.front().text;
    EXPECT_TRUE(fast.bytes == Pattern(333, static_cast<std::uint64_t>(c.failAt)));
    EXPECT_GE(buffered.transfers, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, BufferedWriteFailureTest,
                         ::testing::Values(WriteFailureCase{"BeforeTheFirstByte", 0},
                                           WriteFailureCase{"AfterOneBlock", kBlock<std::int64_t>},
                                           WriteFailureCase{"AfterSeveralBlocks", 7 * kBlock<std::int64_t>},
                                           WriteFailureCase{"InsideABlock", 7 * kBlock<std::int64_t> + 100},
                                           WriteFailureCase{"InALaterTransfer",
                                                            kChunk + 3 * kBlock<std::int64_t>},
                                           WriteFailureCase{"InsideABlockOfALaterTransfer", 2 * kChunk + 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A lost write that the medium reports only when the target is flushed (a
// failing write-back) is an error naming the target, not a success, and both
// files are closed all the same: whether the flush ran on a thread of its own
// while a window was served, or on the run's own thread.
TEST_F(FastPathTest, AWriteBackFailureAtTheEndIsAnErrorNotASuccess) {
    MakeFile(src, 100000);
    for (const bool serves : {true, false}) {
        SCOPED_TRACE(serves ? "a host that serves while waiting" : "a host without a window");
        hostServes = serves;
        FakeFiles files;
        files.failSync = true;
        const RunRecord r = Copy(files, 0, 100000);
        EXPECT_EQ(r.error, OsErrorText("write to", dst, EIO));
        EXPECT_TRUE(r.notices.empty());
        EXPECT_EQ(r.written, 100000);
        EXPECT_EQ(files.closed, 2);
        std::filesystem::remove(dst);
    }
}

#ifndef _WIN32
// A real write failure in the middle of a chunk: the file-size limit makes the
// kernel refuse bytes past a given offset, for the transfer and for write().
TEST_F(FastPathTest, WriteFailureMidChunkEndsTheRunAtTheSameByte) {
    MakeFile(src, 3 * kChunk);
    const rlim_t limit = static_cast<rlim_t>(kChunk + 1000 * kBlock<std::int64_t> + 100);
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    if (old.rlim_max != RLIM_INFINITY && old.rlim_max < limit) GTEST_SKIP() << "file size already limited";
    auto limited = [&](auto&& run) {
        struct sigaction ignore = {}, previous = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &previous);
        struct rlimit lim = {limit, old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        RunRecord r = run();
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::sigaction(SIGXFSZ, &previous, nullptr);
        return r;
    };
    const RunRecord plain = limited([&] { return Plain(99, 3 * kChunk); });
    SystemFileServices real;
    const RunRecord fast = limited([&] { return Copy(real, 99, 3 * kChunk); });
    ExpectSameRun(fast, plain);
    EXPECT_EQ(fast.error, "Cannot write to " + dst + ": File too large");
    EXPECT_TRUE(fast.notices.empty());
    EXPECT_TRUE(fast.bytes == Pattern(99, static_cast<std::uint64_t>(limit)));
}

// Across file systems the kernel won't copy by itself; the buffered way must
// give the same result.
TEST_F(FastPathTest, AcrossFileSystemsTheBufferedTransferGivesTheSameResult) {
    char shmName[] = "/dev/shm/sliverton-fast-XXXXXX";
    const int fd = ::mkstemp(shmName);
    if (fd < 0) GTEST_SKIP() << "no /dev/shm";
    struct stat a, b;
    ::close(fd);
    const std::string shmSrc = shmName;
    if (::stat(shmSrc.c_str(), &a) != 0 || ::stat(dir.path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        ::unlink(shmSrc.c_str());
        GTEST_SKIP() << "the temporary folder is on /dev/shm's file system";
    }
    MakeFile(shmSrc, 3 * kChunk);
    src = shmSrc;
    const RunRecord plain = Plain(333, 3 * kChunk - 10);
    FakeFiles probed;
    const RunRecord fast = Copy(probed, 333, 3 * kChunk - 10);
    ::unlink(shmSrc.c_str());
    ExpectSameRun(fast, plain);
    EXPECT_EQ(fast.outcome, CopyOutcome::Succeeded);
    EXPECT_TRUE(fast.bytes == Pattern(333, 3 * kChunk - 343));
    EXPECT_GE(probed.transfers, 2);
    EXPECT_LE(probed.reads, kChunk / kBlock<std::int64_t> + 1);
}

#endif

TEST_F(FastPathTest, TransferIsOfferedOnlyBetweenRegularFiles) {
    MakeFile(src, 10000);
    SystemFileServices files;
    auto in = files.OpenRead(src);
    std::unique_ptr<File> devNull;
#ifdef _WIN32
    ASSERT_EQ(files.CreateWrite("NUL", in.get(), devNull), CreateResult::Created);
#else
    ASSERT_EQ(files.CreateWrite("/dev/null", in.get(), devNull), CreateResult::Created);
#endif
    EXPECT_EQ(in->Transfer(*devNull, 4096), std::nullopt);
    // Nothing was taken from the source.
    char buf[10];
    std::size_t got = 0;
    ASSERT_TRUE(in->Read(buf, sizeof buf, got));
    EXPECT_EQ(std::string(buf, got), Pattern(0, 10));

    std::unique_ptr<File> out;
    ASSERT_EQ(files.CreateWrite(dst, in.get(), out), CreateResult::Created);
    EXPECT_EQ(in->Transfer(*out, 4000), 4000u);
    EXPECT_EQ(in->Transfer(*out, 8000), 10000u - 4010u);  // short at the end of the file
    out->Truncate(1000);
    EXPECT_EQ(out->Write("xy", 2), 2u);
    out->Close();
    EXPECT_TRUE(ReadFile(dst) == Pattern(10, 1000) + "xy");
}

// Sparse sources: holes inside the slice stay holes in the target, and the
// run is the block loop's to the last progress value.
// SEEK_DATA/SEEK_HOLE and allocated sizes are POSIX; Windows copies holes as zeros.
#ifndef _WIN32
constexpr std::int64_t kMiB = 1 << 20;

struct Island {
    std::int64_t at, size;
};

// 10 MiB and a bit: a small island, one that spans chunks, a last small one,
// and a hole up to the end of the file. The islands hold pattern bytes.
const std::vector<Island> kIslands = {{kMiB + 100, 5000}, {4 * kMiB, 3 * kMiB}, {9 * kMiB, 4096}};
constexpr std::int64_t kSparseSize = 10 * kMiB + 777;

void MakeIslands(const std::string& path) {
    MakeSparseFile(path, static_cast<std::uint64_t>(kSparseSize), 0, "");
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (const Island& i : kIslands) {
        const std::string data =
            Pattern(static_cast<std::uint64_t>(i.at), static_cast<std::uint64_t>(i.size));
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), i.at), static_cast<ssize_t>(data.size()));
    }
    ::close(fd);
}

std::int64_t Allocated(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_blocks) * 512 : -1;
}

// The stored data of the source inside [from, to), as its file system reports it.
std::int64_t DataInside(const std::string& path, std::int64_t from, std::int64_t to) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::int64_t total = 0;
    for (off_t at = from; fd >= 0 && at < to;) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0 || data >= to) break;
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        total += std::min<std::int64_t>(hole, to) - data;
        at = hole;
    }
    if (fd >= 0) ::close(fd);
    return total;
}

class SparseTest : public FastPathTest {
protected:
    void SetUp() override {
        MakeIslands(src);
        // A folder whose file system stores every byte has nothing to show here.
        if (Allocated(src) > 4 * kMiB) GTEST_SKIP() << "the temporary folder keeps no holes";
    }

    // The bytes the source holds in [from, to), holes read as zeros.
    static std::string Expected(std::int64_t from, std::int64_t to) {
        to = std::min(to, kSparseSize);
        std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(to - from, 0)), '\0');
        for (const Island& i : kIslands) {
            const std::int64_t a = std::max(i.at, from), b = std::min(i.at + i.size, to);
            if (a < b)
                bytes.replace(static_cast<std::size_t>(a - from), static_cast<std::size_t>(b - a),
                              Pattern(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b - a)));
        }
        return bytes;
    }

    // Beyond the source's data in the slice, a page either side of each island
    // (a block that straddles a hole's edge is written as data).
    void ExpectHolesKept(std::int64_t from, std::int64_t to) {
        const std::int64_t allowed =
            DataInside(src, from, to) + 2 * 4096 * static_cast<std::int64_t>(kIslands.size());
        EXPECT_LE(Allocated(dst), allowed) << "the target filled holes of the source";
    }
};

struct SparseCase {
    const char* name;
    std::int64_t from, to;
};

class SparseSliceTest : public SparseTest, public ::testing::WithParamInterface<SparseCase> {};

TEST_P(SparseSliceTest, HolesStayHolesAndTheRunIsTheBlockLoops) {
    const SparseCase& c = GetParam();
    const RunRecord plain = Plain(c.from, c.to);
    ASSERT_EQ(plain.outcome, CopyOutcome::Succeeded);
    ASSERT_TRUE(plain.bytes == Expected(c.from, c.to));
    FakeFiles probed;
    ExpectSameRun(Copy(probed, c.from, c.to), plain);
    ExpectHolesKept(c.from, c.to);
    EXPECT_LE(probed.reads, 8) << "holes or data went through the block loop";
    PosixFileServices real;
    ExpectSameRun(Copy(real, c.from, c.to), plain);
    ExpectHolesKept(c.from, c.to);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SparseSliceTest,
    ::testing::Values(SparseCase{"HoleToHole", kMiB / 2 + 3, 8 * kMiB + 5},
                      SparseCase{"DataToData", 4 * kMiB + 1000, 9 * kMiB + 2000},
                      SparseCase{"DataEdgeToHoleEdge", 4 * kMiB, 7 * kMiB},
                      SparseCase{"HoleEdgeToDataEdge", 7 * kMiB, 9 * kMiB},
                      SparseCase{"InsideAHole", 7 * kMiB + 11, 8 * kMiB + 5000},
                      SparseCase{"EndsInTheHoleAtTheEndOfTheFile", 8 * kMiB + 3, 9 * kMiB + 9000},
                      SparseCase{"PastTheHoleAtTheEndOfTheFile", 8 * kMiB + 3, 20 * kMiB},
                      SparseCase{"WholeFile", 0, kSparseSize}),
    [](const auto& info) { return std::string(info.param.name); });

// A bad sector in the data after a hole: the hole is accounted, the data up to
// the failing block is kept, and that block is reported.
TEST_F(SparseTest, ReadFailureInDataAfterAHole) {
    const std::int64_t from = kMiB / 2 + 3, to = 9 * kMiB;
    const std::int64_t bad = 5 * kMiB + 333;
    const TwoRuns runs = BothWays(from, to, [&](FakeFiles& f) { f.badByte = bad; });
    const RunRecord &fast = runs.fast, &plain = runs.plain;
    ExpectSameRun(fast, plain);
    const std::int64_t good = (bad - from) / kBlock<std::int64_t> * kBlock<std::int64_t>;
    EXPECT_EQ(fast.outcome, CopyOutcome::Partial);
    EXPECT_EQ(fast.written, good);
    EXPECT_TRUE(fast.bytes == Expected(from, from + good));
    ExpectHolesKept(from, from + good);
    // Only blocks at the islands' edges and the failing one were read block by block.
    EXPECT_LE(runs.fastReads, 8);
}

TEST_F(SparseTest, StopInsideAHoleKeepsExactlyTheCountedBlocks) {
    const std::int64_t from = kMiB + 5;
    const std::int64_t stopFrom = 3 * kMiB - from;  // in the hole between the first two islands
    auto stop = [&](RecordingHost&, CopyState& state) {
        if (state.written >= stopFrom) state.stopRequested = true;
    };
    const RunRecord plain = Plain(from, 9 * kMiB, stop);
    PosixFileServices real;
    const RunRecord fast = Copy(real, from, 9 * kMiB, stop);
    ExpectStoppedAtABlockBoundary(fast, plain, stopFrom, 9 * kMiB - from);
    EXPECT_EQ(FileSize(dst), fast.written);
    EXPECT_TRUE(fast.bytes == Expected(from, from + fast.written));
}

#endif

// Every percentage of a long run, where the integer values change at every
// possible place within a block, equals the block loop's.
TEST(FastPathProgress, LongSlicesReportTheSamePercentagesAsTheBlockLoop) {
    struct Case {
        std::int64_t from, to, size;
    };
    const std::int64_t from = (4ll << 30) + 7;
    for (const Case& c : {Case{from, from + (3ll << 30) + 4097, from + (3ll << 30) + 5000},
                          Case{from, from + (5ll << 30), from + (2ll << 30) + 333},
                          Case{0, 100 * kChunk + 100 * 2048 + 99, 100 * kChunk + 100 * 2048 + 99}}) {
        std::vector<int> progress[2];
        long pumps[2];
        std::int64_t written[2], received[2];
        for (int fast = 0; fast < 2; ++fast) {
            VirtualFiles v;
            v.sourceSize = c.size;
            v.fastPath = fast;
            RecordingHost host;
            CopyState state;
            NoNameRecorder names;
            EXPECT_EQ(CopyRange({"virtual", "sink", std::to_string(c.from), std::to_string(c.to)}, state,
                                {host, v, names}),
                      CopyOutcome::Succeeded);
            progress[fast] = std::move(host.progress);
            pumps[fast] = host.pumps;
            written[fast] = state.written;
            received[fast] = v.received;
        }
        SCOPED_TRACE("slice " + std::to_string(c.from) + ".." + std::to_string(c.to));
        EXPECT_EQ(written[1], written[0]);
        EXPECT_EQ(received[1], written[0]);
        EXPECT_LE(pumps[1], pumps[0]);
        ExpectSameProgress(progress[1], progress[0]);
    }
}

// The buffered transfer both systems' files use stops at a read that comes
// back short (a bad stretch may follow, which the block that reads it next
// reports), and at a write that takes less, with what moved counted.
TEST(BufferedTransferTest, StopsAtAShortReadOrAShortWrite) {
    struct Scripted : File {
        std::vector<std::size_t> reads;  // what each read delivers
        std::size_t writeCap = SIZE_MAX;
        int readCalls = 0;
        std::size_t written = 0;
        void Seek(std::int64_t) override {}
        bool Read(void* b, std::size_t n, std::size_t& got) override {
            got = readCalls < static_cast<int>(reads.size())
                      ? std::min(n, reads[static_cast<std::size_t>(readCalls)])
                      : 0;
            ++readCalls;
            std::memset(b, 'x', got);
            return true;
        }
        std::size_t Write(const void*, std::size_t n) override {
            const std::size_t put = std::min(n, writeCap);
            written += put;
            return put;
        }
        void Close() override {}
        const std::string& Name() const override { return name; }
        std::string name = "scripted";
    };
    std::vector<char> buffer(4096);
    {
        Scripted in, out;
        in.reads = {4096, 1000, 4096};
        EXPECT_EQ(CopyThroughBuffer(in, out, buffer.data(), buffer.size(), 12288), 5096u);
        EXPECT_EQ(in.readCalls, 2) << "read on past a short read";
        EXPECT_EQ(out.written, 5096u);
    }
    {
        Scripted in, out;
        in.reads = {4096, 4096};
        out.writeCap = 3000;
        EXPECT_EQ(CopyThroughBuffer(in, out, buffer.data(), buffer.size(), 8192), 3000u);
        EXPECT_EQ(in.readCalls, 1) << "read on past a short write";
    }
}

// A hole costs the same whatever its size: a TiB of it is counted a stretch
// at a time, each value on the bar shown once, and a stop asked for inside it
// is honoured there, at a block boundary, with the target ending exactly at
// the blocks counted.
TEST(FastPathScale, AHoleOfATebibyteIsCountedAStretchAtATime) {
    constexpr std::int64_t kTiB = 1ll << 40;
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop inside the hole" : "the whole file");
        VirtualFiles v;
        v.fastPath = true;
        v.sourceSize = kTiB + 3 * kBlock<std::int64_t> + 5;
        v.holeFrom = 5 * kBlock<std::int64_t>;
        v.holeTo = kTiB;
        RecordingHost host;
        CopyState state;
        NoNameRecorder names;
        host.onPump = [&] {
            if (stop && state.written > 10 * kBlock<std::int64_t>) state.stopRequested = true;
        };
        const auto started = std::chrono::steady_clock::now();
        const CopyOutcome outcome =
            CopyRange({"virtual", "sink", "0", std::to_string(v.sourceSize)}, state, {host, v, names});
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(v.received, state.written);
        EXPECT_EQ(state.written + state.remaining, v.sourceSize);
        const std::vector<int> shown = Shown(host.progress);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end())
            << "a value shown twice in a row";
        if (stop) {
            EXPECT_EQ(outcome, CopyOutcome::Stopped);
            EXPECT_GT(state.written, v.holeFrom);
            EXPECT_LT(state.written, v.holeTo);
            EXPECT_EQ(state.written % kBlock<std::int64_t>, 0);
        } else {
            EXPECT_EQ(outcome, CopyOutcome::Succeeded);
            EXPECT_EQ(state.written, v.sourceSize);
            EXPECT_EQ(shown.back(), 100);
            EXPECT_EQ(shown.size(), 101u) << "every value from 0 to 100, as the block loop would show";
            EXPECT_LT(host.pumps, 10000) << "a pump per block of the hole";
        }
    }
}

}  // namespace
}  // namespace sliverton
