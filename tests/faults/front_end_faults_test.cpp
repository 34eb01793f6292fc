// Real faults from the OS, injected under a front end (the command line, or
// the window through its driver): failing reads and writes (strace), full
// disks, file size limits, folders and files it may not use, odd kinds of
// files, and the source under other names. Each case prints the fault and what
// came back, and fails when the outcome is not the truth, when the source
// changed, or when the program hung or crashed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "fault_support.h"
#include "settings/profile_text.h"
#include "settings/settings.h"
#include "test_support.h"

namespace sliverton::faults {
namespace {

using test::Exists;
using test::FileSize;
using test::MakeFile;
using test::Pattern;
using test::ReadFile;
using test::TempDir;

// Every call that can move bytes out of (or into) a file, so the fault hits
// whichever way the copy moves them, and a retry by another way fails too.
constexpr const char* kReadCalls = "read,pread64,readv,preadv,preadv2,copy_file_range,sendfile,splice";
constexpr const char* kWriteCalls = "write,pwrite64,writev,pwritev,pwritev2,copy_file_range,sendfile,splice";

// strace fails `calls` on `path` from their `when`-th use on (each call counts
// its own uses), and leaves every other file alone.
std::vector<std::string> Inject(const std::string& path, const std::string& calls, const std::string& error,
                                int when, const std::vector<std::string>& argv) {
    // -f: the window's copy runs on its main thread, but it has others.
    std::vector<std::string> s = Strace();
    s.insert(s.end(), {"-P", path, "-e", "trace=" + calls});
    s.insert(s.end(), {"-e", "inject=" + calls + ":error=" + error + ":when=" + std::to_string(when) + "+"});
    s.insert(s.end(), argv.begin(), argv.end());
    return s;
}

// A folder on /dev/shm, removed at the end, so a copy from the temporary
// folder crosses file systems and its bytes go through the buffer: a fault
// on the same file system never reaches that path. `why` says when it can't.
struct OtherFileSystem {
    explicit OtherFileSystem(const std::string& near) {
        char tmpl[] = "/dev/shm/sliverton-test-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            why = "no /dev/shm here";
            return;
        }
        path = tmpl;
        struct stat a, b;
        if (::stat(path.c_str(), &a) != 0 || ::stat(near.c_str(), &b) != 0 || a.st_dev == b.st_dev)
            why = "the temporary folder is on /dev/shm's file system";
    }
    ~OtherFileSystem() {
        if (!path.empty()) RunProgram({"rm", "-rf", path});
    }
    std::string path, why;
};

class FrontEndFaultTest : public ::testing::Test {
protected:
    FrontEndFaultTest() { UseSettingsIn(dir.path()); }

    // Whatever happened, the window's settings file is either absent or
    // exactly the two names of a run, never torn or half-written.
    void TearDown() override {
        const std::string ini = dir / "bin/sliverton.ini";
        if (!TestingTheWindow() || !Exists(ini)) return;
        const std::string text = ReadFile(ini);
        const std::string from = ProfileLookup(text, "Setup", "FromName", "");
        const std::string to = ProfileLookup(text, "Setup", "ToName", "");
        EXPECT_EQ(text, "[Setup]\nFromName=" + from + "\nToName=" + to + "\n") << "settings file torn";
    }

    TempDir dir;
    std::string src = dir / "src.bin";
    std::string dst = dir / "out.bin";
};

// ---- failing reads -------------------------------------------------------

struct ReadFault {
    const char* name;
    int when;  // the first failing call
    std::int64_t from, to;
};

class ReadFaultTest : public FrontEndFaultTest, public ::testing::WithParamInterface<ReadFault> {};

TEST_P(ReadFaultTest, ErrorNoticeThenPartialSuccessCountingTheTargetsBytes) {
    if (std::string why = StraceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const ReadFault& c = GetParam();
    const std::int64_t size = 4 << 20;
    MakeFile(src, static_cast<std::uint64_t>(size));
    Untouched source(src);
    const std::string slice = Pattern(c.from, static_cast<std::uint64_t>(std::min(c.to, size) - c.from));

    Outcome o = RunProgram(Inject(src, kReadCalls, "EIO", c.when,
                                  CliArgs({src, std::to_string(c.from), std::to_string(c.to), dst})));
    Report("EIO from read call " + std::to_string(c.when) + " on the source, slice " +
               std::to_string(c.from) + ".." + std::to_string(c.to),
           o, "target " + std::to_string(FileSize(dst)) + " bytes");

    EXPECT_TRUE(Truthful(o, dst, slice));
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.out.rfind("Error Error reading source file " + src + " ..\nPartial success. ", 0), 0u)
        << o.out;
    if (c.when == 1)
        EXPECT_EQ(FileSize(dst), 0) << "the first read failed, yet bytes reached the target";
    else
        EXPECT_GT(FileSize(dst), 0) << "reads before the failing one succeeded, yet nothing was kept";
    EXPECT_TRUE(source.Check());
}

INSTANTIATE_TEST_SUITE_P(Strace, ReadFaultTest,
                         ::testing::Values(ReadFault{"FirstRead", 1, 0, 4 << 20},
                                           ReadFault{"SecondRead", 2, 0, 4 << 20},
                                           ReadFault{"MidFileFromAnOffset", 7, 1000, 3000000},
                                           ReadFault{"SliceReachingPastTheEnd", 5, 12345, 1ll << 40}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- failing writes and closes -------------------------------------------

struct WriteFault {
    const char* name;
    int when;
    std::int64_t size;  // above one transfer chunk, the first chunk goes through in one piece
    std::int64_t kept;  // what the target must hold afterwards
};

class WriteFaultTest : public FrontEndFaultTest, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(WriteFaultTest, NamesTheTargetClaimsNoOutcomeAndKeepsTheBlocksBefore) {
    if (std::string why = StraceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const WriteFault& c = GetParam();
    MakeFile(src, static_cast<std::uint64_t>(c.size));
    Untouched source(src);
    Outcome o =
        RunProgram(Inject(dst, kWriteCalls, "EIO", c.when, CliArgs({src, "0", std::to_string(c.size), dst})));
    Report("EIO from write call " + std::to_string(c.when) + " on the target, " + std::to_string(c.size) +
               " bytes",
           o, "target " + std::to_string(FileSize(dst)) + " bytes");
    EXPECT_TRUE(Truthful(o, dst, Pattern(0, static_cast<std::uint64_t>(c.size))));
    EXPECT_EQ(o.out, ErrorLine("Cannot write to " + dst + ": Input/output error"));
    EXPECT_EQ(FileSize(dst), c.kept);
    EXPECT_TRUE(source.Check());
}

INSTANTIATE_TEST_SUITE_P(Strace, WriteFaultTest,
                         // strace counts each call separately. Three 64 KiB transfers go
                         // through, the fourth fails; from there each block goes by one write
                         // (the transfers tried between them fail too), and the fourth fails.
                         ::testing::Values(WriteFault{"FourthBlock", 4, 1 << 20, 3 * (64 << 10) + 3 * 2048},
                                           // The second transfer fails; the blocks after the first
                                           // go one write each, and the second of those fails.
                                           WriteFault{"AfterAWholeChunk", 2, 5 << 20, (64 << 10) + 2048}),
                         [](const auto& info) { return std::string(info.param.name); });

// One failed write between file systems, the calls after it fine again: the
// run ends there as a write error, and the target holds the source's bytes up
// to it, never bytes from further on.
TEST_F(FrontEndFaultTest, OneFailedWriteAcrossFileSystemsEndsTheRun) {
    if (std::string why = StraceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    OtherFileSystem other(dir.path());
    if (!other.why.empty()) GTEST_SKIP() << other.why;
    const std::int64_t size = 4 << 20;
    MakeFile(src, static_cast<std::uint64_t>(size));
    Untouched source(src);
    const std::string target = other.path + "/e.bin";
    for (const int when : {1, 3, 6}) {
        SCOPED_TRACE("write call " + std::to_string(when));
        std::vector<std::string> argv = Strace();
        argv.insert(argv.end(), {"-P", target, "-e", "trace=write", "-e",
                                 "inject=write:error=EIO:when=" + std::to_string(when)});
        const std::vector<std::string> run = CliArgs({src, "0", std::to_string(size), target});
        argv.insert(argv.end(), run.begin(), run.end());
        Outcome o = RunProgram(argv);
        Report("EIO from write call " + std::to_string(when) + " only, target on another file system", o,
               "target " + std::to_string(FileSize(target)) + " bytes");
        EXPECT_TRUE(Truthful(o, target, Pattern(0, static_cast<std::uint64_t>(size))));
        EXPECT_EQ(o.out, ErrorLine("Cannot write to " + target + ": Input/output error"));
        EXPECT_LT(FileSize(target), size);
    }
    EXPECT_TRUE(source.Check());
}

// A file system that can't grow a file over a hole (some FUSE ones answer
// ftruncate with ENOSYS): the hole's zeros are written instead, and a sparse
// source copies as a dense one would.
TEST_F(FrontEndFaultTest, TargetThatCannotGrowOverAHoleGetsTheZerosWritten) {
    if (std::string why = StraceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::int64_t size = 20 << 20;
    const std::string data = Pattern(0, 5000);
    test::MakeSparseFile(src, static_cast<std::uint64_t>(size), 12 << 20, data);
    Untouched source(src);
    for (const char* err : {"ENOSYS", "EOPNOTSUPP", "EPERM"}) {
        SCOPED_TRACE(err);
        ::unlink(dst.c_str());  // a new target: emptying an existing one needs ftruncate too
        Outcome o =
            RunProgram(Inject(dst, "ftruncate", err, 1, CliArgs({src, "100", std::to_string(size), dst})));
        Report(std::string("ftruncate of the target fails with ") + err + ", sparse source", o,
               "target " + std::to_string(FileSize(dst)) + " bytes");
        EXPECT_EQ(o.exitCode, 0) << o.out;
        EXPECT_EQ(o.out, "Succeeded. " + std::to_string(size - 100) + " bytes have been written.\n");
        std::string expected(static_cast<std::size_t>(size - 100), '\0');
        expected.replace((12 << 20) - 100, data.size(), data);
        EXPECT_TRUE(ReadFile(dst) == expected);
    }
    EXPECT_TRUE(source.Check());
}

// Success is told only once the bytes are on the medium. ext4 on a loop
// device over an image on a small tmpfs takes every write into memory, and
// fails when the image can't hold the data on its way to the disk.
TEST_F(FrontEndFaultTest, WriteBackFailureIsAnErrorNamingTheTarget) {
    if (std::string why = MountNamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::int64_t size = 60 << 20;
    MakeFile(src, static_cast<std::uint64_t>(size));
    Untouched source(src);
    const std::string mnt = dir / "mnt", img = dir / "img";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(img.c_str(), 0755), 0);
    const std::string target = mnt + "/out.bin";
    Outcome o =
        RunProgram({"unshare", "-m", "--propagation", "private", "sh", "-c",
                    "mount -t tmpfs -o size=24m tmpfs \"$1\" || exit 99\n"
                    "truncate -s 200M \"$1/img\" && mkfs.ext4 -q -F \"$1/img\" >/dev/null 2>&1 || exit 99\n"
                    "mount -o loop \"$1/img\" \"$2\" 2>/dev/null || exit 99\n"
                    "\"$3\" --quiet -- \"$4\" 0 \"$6\" \"$5\"; rc=$?\n"
                    "umount \"$2\" 2>/dev/null; exit $rc",
                    "sh", img, mnt, ProgramPath(), src, target, std::to_string(size)},
                   "", 120);
    if (o.exitCode == 99)
        GTEST_SKIP() << "cannot make ext4 on a loop device over a small tmpfs here: " << o.out;
    Report("target on ext4 over a loop device whose 200 MB image lives on a 24 MB tmpfs, 60 MiB slice", o);
    EXPECT_EQ(o.exitCode, 3) << o.out;
    // The reason is the kernel's (EIO or ENOSPC, depending on where the write-back fails).
    const std::string line = ErrorLine("Cannot write to " + target + ": @");
    EXPECT_EQ(o.out.rfind(line.substr(0, line.find(": @") + 2), 0), 0u) << o.out;
    EXPECT_EQ(o.out.find("Succeeded."), std::string::npos) << o.out;
    EXPECT_TRUE(source.Check());
}

TEST_F(FrontEndFaultTest, FailingCloseOfTheTargetIsAnErrorNotASuccess) {
    if (std::string why = StraceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    MakeFile(src, 50000);
    Untouched source(src);
    // Delayed write-back (NFS, FUSE) reports a lost write only at close.
    Outcome o = RunProgram(Inject(dst, "close", "EIO", 1, CliArgs({src, "0", "50000", dst})));
    Report("EIO from close() of the target", o);
    EXPECT_TRUE(Truthful(o, dst, Pattern(0, 50000)));
    EXPECT_EQ(o.out, ErrorLine("Cannot close " + dst + ": Input/output error"));
    EXPECT_TRUE(source.Check());
}

// ---- full disks -----------------------------------------------------------

TEST_F(FrontEndFaultTest, DevFullIsAnErrorNamingTheFile) {
    MakeFile(src, 10000);
    Untouched source(src);
    Outcome o = RunProgram(CliArgs({src, "0", "10000", "/dev/full"}));
    Report("destination /dev/full (every write: ENOSPC)", o);
    EXPECT_TRUE(Truthful(o, dir / "no-target", ""));
    EXPECT_EQ(o.out, ErrorLine("Cannot write to /dev/full: No space left on device"));
    EXPECT_TRUE(source.Check());
}

// Runs `program` in a private mount namespace with a tmpfs of `size` at
// `mnt`, after `setup` (a shell command) has filled it; the mount lives only
// as long as the namespace, so the target is copied out to `seen` before it
// goes. Exit 99: no tmpfs can be mounted here; 98: the setup failed.
Outcome OnSmallTmpfs(const std::string& mnt, const char* size, const std::string& setup,
                     const std::string& target, const std::string& seen,
                     const std::vector<std::string>& program) {
    std::vector<std::string> argv{"unshare",
                                  "-m",
                                  "--propagation",
                                  "private",
                                  "sh",
                                  "-c",
                                  "mount -t tmpfs -o size=\"$2\" tmpfs \"$1\" || exit 99\n"
                                  "sh -c \"$3\" || exit 98\n"
                                  "t=$4; s=$5; shift 5; \"$@\"; rc=$?\n"
                                  "if [ -e \"$t\" ]; then cat \"$t\" > \"$s\"; fi; exit $rc",
                                  "sh",
                                  mnt,
                                  size,
                                  setup,
                                  target,
                                  seen};
    argv.insert(argv.end(), program.begin(), program.end());
    return RunProgram(argv);
}

struct SmallDisk {
    const char* name;
    const char* size;        // of the tmpfs
    bool sourceInside;       // the source on the same tmpfs (the kernel may copy in place)
    std::int64_t sliceSize;  // all of the source
};

class SmallDiskTest : public FrontEndFaultTest, public ::testing::WithParamInterface<SmallDisk> {};

// What no check before the copy can foresee (here a file system that can't
// tell its free space: its statfs fails) still ends in a truthful error.
TEST_P(SmallDiskTest, FillsPartWayAndSaysSo) {
    if (std::string why = MountNamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    if (std::string why = StraceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const SmallDisk& c = GetParam();
    MakeFile(src, static_cast<std::uint64_t>(c.sliceSize));
    Untouched source(src);
    const std::string mnt = dir / "small";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    const std::string from = c.sourceInside ? mnt + "/src.bin" : src;
    const std::string target = mnt + "/out.bin", seen = dir / "seen.bin";
    std::vector<std::string> program = Strace();
    program.insert(program.end(), {"-e", "trace=statfs,fstatfs", "-e", "inject=statfs,fstatfs:error=ENOSYS"});
    const std::vector<std::string> copy = CliArgs({from, "0", std::to_string(c.sliceSize), target});
    program.insert(program.end(), copy.begin(), copy.end());
    Outcome o = OnSmallTmpfs(mnt, c.size, c.sourceInside ? "cp '" + src + "' '" + from + "'" : "true", target,
                             seen, program);
    if (o.exitCode == 99) GTEST_SKIP() << "cannot mount a tmpfs here: " << o.out;
    ASSERT_NE(o.exitCode, 98) << o.out;
    Report(std::string("destination on a ") + c.size + " tmpfs" +
               (c.sourceInside ? " that also holds the source" : "") + " whose statfs fails, slice of " +
               std::to_string(c.sliceSize) + " bytes",
           o, "target held " + std::to_string(FileSize(seen)) + " bytes");
    EXPECT_TRUE(Truthful(o, seen, Pattern(0, static_cast<std::uint64_t>(c.sliceSize))));
    EXPECT_EQ(o.out, ErrorLine("Cannot write to " + target + ": No space left on device"));
    EXPECT_GT(FileSize(seen), 0) << "the disk had room for part of it";
    EXPECT_TRUE(source.Check());
}

INSTANTIATE_TEST_SUITE_P(Tmpfs, SmallDiskTest,
                         ::testing::Values(SmallDisk{"Tiny", "64k", false, 300000},
                                           SmallDisk{"SourceOnTheSameDisk", "8m", true, 5 << 20},
                                           SmallDisk{"RoomForAChunk", "3m", false, 5 << 20},
                                           // Between file systems the bytes go through the buffer,
                                           // and the disk fills exactly at a buffer's end.
                                           SmallDisk{"FullAtABuffersEnd", "1m", false, (1 << 20) + 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 64 MiB tmpfs with some of it taken: a slice it can't hold is refused
// before the target exists (an old target is left as it was), one it can is
// copied, sparse or replacing a file whose space it gets back.
struct Room {
    const char* name;
    int usedMiB;       // by another file on the disk
    int oldTargetMiB;  // an old target of that name; 0: none
    int dataMiB;       // of the 48 MiB slice, the rest holes
    bool refused;
};

class TmpfsRoomTest : public FrontEndFaultTest, public ::testing::WithParamInterface<Room> {};

TEST_P(TmpfsRoomTest, SliceTheDiskCannotHoldIsRefusedBeforeTheTargetExists) {
    if (std::string why = MountNamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const Room& c = GetParam();
    constexpr std::uint64_t kMiB = 1 << 20, kSlice = 48 * kMiB;
    // The data at the start of each 6 MiB, the rest holes.
    const std::uint64_t stride = 6 * kMiB, piece = static_cast<std::uint64_t>(c.dataMiB) * kMiB / 8;
    if (c.dataMiB == 48) {
        MakeFile(src, kSlice);
    } else {
        test::MakeSparseFile(src, kSlice, 0, "");
        const int fd = ::open(src.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        for (std::uint64_t at = 0; at < kSlice; at += stride) {
            const std::string bytes = Pattern(at, piece);
            ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)),
                      static_cast<ssize_t>(bytes.size()));
        }
        ::close(fd);
    }
    const std::string slice = ReadFile(src);
    Untouched source(src);
    const std::string mnt = dir / "small";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    const std::string target = mnt + "/out.bin", seen = dir / "seen.bin";
    std::string setup = "head -c " + std::to_string(c.usedMiB * kMiB) + " /dev/zero > '" + mnt + "/other'";
    if (c.oldTargetMiB)
        setup += " && head -c " + std::to_string(c.oldTargetMiB * kMiB) + " /dev/urandom > '" + target + "'" +
                 " && cp '" + target + "' '" + dir / "old.bin" + "'";
    Outcome o =
        OnSmallTmpfs(mnt, "64m", setup, target, seen, CliArgs({src, "0", std::to_string(kSlice), target}));
    if (o.exitCode == 99) GTEST_SKIP() << "cannot mount a tmpfs here: " << o.out;
    ASSERT_NE(o.exitCode, 98) << o.out;
    Report("48 MiB slice holding " + std::to_string(c.dataMiB) + " MiB of data to a 64 MiB tmpfs with " +
               std::to_string(c.usedMiB) + " MiB taken" +
               (c.oldTargetMiB ? " and an old target of " + std::to_string(c.oldTargetMiB) + " MiB" : ""),
           o);
    if (c.refused) {
        const std::uint64_t avail = (64 - c.usedMiB - c.oldTargetMiB) * kMiB, back = c.oldTargetMiB * kMiB;
        std::string text = "Problem. " + target + ": the slice needs " + std::to_string(c.dataMiB * kMiB) +
                           " bytes, the disk has " + std::to_string(avail + back) + " free";
        if (back) text += " (" + std::to_string(back) + " of them from the file it replaces)";
        EXPECT_EQ(o.out, text + "\n");
        EXPECT_EQ(o.exitCode, 1);
        if (c.oldTargetMiB)
            EXPECT_TRUE(ReadFile(seen) == ReadFile(dir / "old.bin"))
                << "the old target must be left as it was";
        else
            EXPECT_FALSE(Exists(seen)) << "no target may be created";
        EXPECT_FALSE(Exists(dir / "bin/sliverton.ini")) << "a refused copy records no names";
    } else {
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_TRUE(ReadFile(seen) == slice);
    }
    EXPECT_TRUE(Truthful(o, seen, slice));
    EXPECT_TRUE(source.Check());
}

INSTANTIATE_TEST_SUITE_P(Tmpfs, TmpfsRoomTest,
                         ::testing::Values(Room{"FullSlice", 32, 0, 48, true},
                                           Room{"SparseSlice", 32, 0, 8, false},
                                           Room{"OldTargetGivesBackEnough", 12, 20, 48, false},
                                           Room{"OldTargetGivesBackTooLittle", 32, 8, 48, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// On XFS with reflinks an aligned slice of a file on the same disk shares its
// extents: it takes no room, so a slice larger than the free space is copied.
TEST_F(FrontEndFaultTest, SliceSharingExtentsIsNotCheckedForFreeSpace) {
    if (std::string why = MountNamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::string mnt = dir / "xfs";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    constexpr std::int64_t kSlice = 200 << 20;
    const std::string source = mnt + "/src.bin", target = mnt + "/out.bin";
    std::vector<std::string> argv{
        "unshare",
        "-m",
        "--propagation",
        "private",
        "sh",
        "-c",
        "truncate -s 320M \"$1/x.img\" && mkfs.xfs -q -m reflink=1 \"$1/x.img\" 2>&1 &&"
        " mount -o loop \"$1/x.img\" \"$2\" || exit 99\n"
        "head -c $3 /dev/urandom > \"$2/src.bin\" && sync || exit 98\n"
        "echo \"free $(df -B1 --output=avail \"$2\" | tail -1)\"\n"
        "m=$2; shift 3; \"$@\"; rc=$?\n"
        "cmp \"$m/src.bin\" \"$m/out.bin\" || echo differs; exit $rc",
        "sh",
        dir.path(),
        mnt,
        std::to_string(kSlice)};
    const std::vector<std::string> copy = CliArgs({source, "0", std::to_string(kSlice), target});
    argv.insert(argv.end(), copy.begin(), copy.end());
    Outcome o = RunProgram(argv, "", 120);
    if (o.exitCode == 99) GTEST_SKIP() << "cannot make XFS with reflinks on a loop device here: " << o.out;
    ASSERT_NE(o.exitCode, 98) << o.out;
    Report("200 MiB slice of a file on XFS with reflinks, to the same disk", o);
    const std::size_t at = o.out.find("free ");
    ASSERT_NE(at, std::string::npos) << o.out;
    EXPECT_LT(std::stoll(o.out.substr(at + 5)), kSlice) << "the disk must have less room than the slice";
    EXPECT_EQ(o.out.substr(o.out.find('\n') + 1), "Succeeded. 209715200 bytes have been written.\n");
    EXPECT_EQ(o.exitCode, 0);
}

// ---- the OS cuts a write short --------------------------------------------

struct SizeLimit {
    const char* name;
    int limitKiB;  // ulimit -f counts 1024-byte blocks
    std::int64_t slice;
    bool trapped;                    // SIGXFSZ ignored by the shell first; else its default, which kills
    bool acrossFileSystems = false;  // the target on /dev/shm: the bytes go through the buffer
};

class FileSizeLimitTest : public FrontEndFaultTest, public ::testing::WithParamInterface<SizeLimit> {};

TEST_P(FileSizeLimitTest, StopsAndWhatItSaysMatchesTheDisk) {
    const SizeLimit& c = GetParam();
    MakeFile(src, static_cast<std::uint64_t>(c.slice));
    Untouched source(src);
    // The write that crosses the limit comes back short, the next one fails
    // with EFBIG, unless SIGXFSZ at its default kills the process first.
    const std::string trap = c.trapped ? "trap '' XFSZ; " : "";
    OtherFileSystem other(dir.path());
    if (c.acrossFileSystems) {
        if (!other.why.empty()) GTEST_SKIP() << other.why;
        dst = other.path + "/out.bin";
    }
    Outcome o = RunProgram(
        {"bash", "-c", trap + "ulimit -f \"$1\" || exit 99; exec \"$2\" --quiet -- \"$3\" 0 \"$4\" \"$5\"",
         "bash", std::to_string(c.limitKiB), ProgramPath(), src, std::to_string(c.slice), dst});
    if (o.exitCode == 99) GTEST_SKIP() << "cannot set a file size limit: " << o.out;
    const std::int64_t limit = c.limitKiB * 1024ll;
    Report("ulimit -f " + std::to_string(c.limitKiB) + " (" + std::to_string(limit) + " bytes), SIGXFSZ " +
               (c.trapped ? "ignored by the shell" : "at its default") + ", slice " + std::to_string(c.slice),
           o, "target " + std::to_string(FileSize(dst)) + " bytes");
    EXPECT_TRUE(Truthful(o, dst, Pattern(0, static_cast<std::uint64_t>(c.slice))));
    if (c.slice <= limit) {
        EXPECT_EQ(o.exitCode, 0);
    } else {
        EXPECT_EQ(o.out, ErrorLine("Cannot write to " + dst + ": File too large"));
        EXPECT_EQ(FileSize(dst), limit) << "everything up to the limit should have been kept";
    }
    EXPECT_TRUE(source.Check());
}

INSTANTIATE_TEST_SUITE_P(
    Ulimit, FileSizeLimitTest,
    ::testing::Values(SizeLimit{"BelowOneBlock", 1, 300000, true},
                      SizeLimit{"InTheMiddleOfABlock", 101, 300000, true},
                      SizeLimit{"AfterAWholeChunk", 3001, 5 << 20, true},
                      SizeLimit{"AboveTheSlice", 300, 300000, true},
                      SizeLimit{"DefaultSignalBelowOneBlock", 1, 300000, false},
                      SizeLimit{"DefaultSignalAtABlockEdge", 100, 300000, false},
                      SizeLimit{"DefaultSignalAfterAWholeChunk", 3001, 5 << 20, false},
                      SizeLimit{"DefaultSignalAboveTheSlice", 300, 300000, false},
                      SizeLimit{"AcrossFileSystemsAtABuffersEnd", 1024, 1052672, true, true},
                      SizeLimit{"AcrossFileSystemsInsideABlock", 1001, 1052672, true, true},
                      SizeLimit{"AcrossFileSystemsDefaultSignal", 1024, 1052672, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- places and kinds of files it cannot use ------------------------------

constexpr const char* kNoSource = "Problem. Could not open source file.\n";
constexpr const char* kNoTarget = "Problem. Could not create target file.\n";

// Who runs the program: the test as it is, an ordinary user (what root
// may do anyway is no refusal), or anyone with the target's folder on a
// read-only mount.
enum class Runner { AsIs, OrdinaryUser, ReadOnlyMount };

struct PlaceRefusal {
    const char* name;
    const char* what;  // for the report
    Runner runner;
    const char* notice;
    // Makes the case's files (`src` a file of 5000 bytes unless the case
    // makes it something else); returns the target to give.
    std::string (*prepare)(const TempDir& dir, const std::string& src);
    std::vector<const char*> untouched;  // in `dir`: files whose bytes stay
    const char* absent;                  // in `dir`: what is never made
};

const PlaceRefusal kPlaceRefusals[] = {
    {"MissingTargetFolder",
     "target folder does not exist",
     Runner::AsIs,
     kNoTarget,
     [](const TempDir& dir, const std::string&) { return dir / "missing/out.bin"; },
     {"src.bin"},
     "missing"},
    {"ReadOnlyTargetFolderForAnOrdinaryUser",
     "target folder mode 0555, run as an ordinary user (EACCES)",
     Runner::OrdinaryUser,
     kNoTarget,
     [](const TempDir& dir, const std::string& src) {
         ::chmod(src.c_str(), 0644);
         const std::string ro = dir / "ro";
         EXPECT_EQ(::mkdir(ro.c_str(), 0555), 0);
         EXPECT_EQ(::chmod(ro.c_str(), 0555), 0);
         return ro + "/out.bin";
     },
     {"src.bin"},
     "ro/out.bin"},
    {"TargetFolderOnAReadOnlyMount",
     "target folder on a read-only bind mount (EROFS), even for root",
     Runner::ReadOnlyMount,
     kNoTarget,
     [](const TempDir& dir, const std::string&) {
         const std::string ro = dir / "ro";
         EXPECT_EQ(::mkdir(ro.c_str(), 0755), 0);
         return ro + "/out.bin";
     },
     {"src.bin"},
     "ro/out.bin"},
    {"TargetThatIsAFolder",
     "target names a folder",
     Runner::AsIs,
     kNoTarget,
     [](const TempDir& dir, const std::string&) {
         const std::string folder = dir / "out.bin";
         EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
         test::WriteFile(folder + "/inside", "kept");
         return folder;
     },
     {"src.bin", "out.bin/inside"},
     nullptr},
    {"SourceThatIsAFolder",
     "source names a folder",
     Runner::AsIs,
     kNoSource,
     [](const TempDir& dir, const std::string& src) {
         ::unlink(src.c_str());
         EXPECT_EQ(::mkdir(src.c_str(), 0755), 0);
         return dir / "out.bin";
     },
     {},
     "out.bin"},
    // The target folder is open to the ordinary user, so only the source stops it.
    {"UnreadableSource",
     "source mode 0000, run as an ordinary user",
     Runner::OrdinaryUser,
     kNoSource,
     [](const TempDir& dir, const std::string& src) {
         EXPECT_EQ(::chmod(src.c_str(), 0), 0);
         const std::string open = dir / "open";
         EXPECT_EQ(::mkdir(open.c_str(), 0777), 0);
         EXPECT_EQ(::chmod(open.c_str(), 0777), 0);
         return open + "/out.bin";
     },
     {"src.bin"},
     "open/out.bin"},
};

class PlaceRefusalTest : public FrontEndFaultTest, public ::testing::WithParamInterface<PlaceRefusal> {};

// Refused before a byte is copied: the notice, exit 1, nothing made where the
// target would go, and what was there as it was.
TEST_P(PlaceRefusalTest, IsRefusedWithNothingMadeOrChanged) {
    const PlaceRefusal& c = GetParam();
    const std::string why = c.runner == Runner::OrdinaryUser    ? OpenForNobody(dir.path())
                            : c.runner == Runner::ReadOnlyMount ? MountNamespaceUnavailable()
                                                                : "";
    if (!why.empty()) GTEST_SKIP() << why;
    MakeFile(src, 5000);
    const std::string target = c.prepare(dir, src);
    std::vector<Untouched> kept;
    for (const char* name : c.untouched) kept.emplace_back(dir / name);

    std::vector<std::string> argv = CliArgs({src, "0", "5000", target});
    if (c.runner == Runner::OrdinaryUser) argv = AsNobody(argv);
    if (c.runner == Runner::ReadOnlyMount) {
        const std::string folder = target.substr(0, target.rfind('/'));
        std::vector<std::string> wrapped{
            "unshare",
            "-m",
            "--propagation",
            "private",
            "sh",
            "-c",
            "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 99\n"
            "shift; exec \"$@\"",
            "sh",
            folder};
        wrapped.insert(wrapped.end(), argv.begin(), argv.end());
        argv = wrapped;
    }
    Outcome o = RunProgram(argv);
    if (c.runner == Runner::ReadOnlyMount && o.exitCode == 99)
        GTEST_SKIP() << "cannot make a read-only bind mount here: " << o.out;
    Report(c.what, o);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, c.notice);
    if (c.absent) {
        EXPECT_FALSE(Exists(dir / c.absent));
    }
    for (const Untouched& file : kept) EXPECT_TRUE(file.Check());
}

INSTANTIATE_TEST_SUITE_P(Places, PlaceRefusalTest, ::testing::ValuesIn(kPlaceRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The window refuses a FIFO before it reads; the command line reads it as a
// stream and waits for its writer, as cat does (the late writer's case is in
// chosen_places_test), claiming nothing meanwhile.
TEST_F(FrontEndFaultTest, SourceFifoWithoutAWriterNeverLies) {
    ASSERT_EQ(::mkfifo(src.c_str(), 0644), 0);
    Outcome o = RunProgram(CliArgs({src, "0", "5000", dst}), "", TestingTheWindow() ? 20 : 2);
    Report("source is a FIFO nobody writes to", o, "target " + std::to_string(FileSize(dst)) + " bytes");
    if (TestingTheWindow()) {
        EXPECT_TRUE(Truthful(o, dst, ""));
        EXPECT_NE(o.exitCode, 0) << "the window positions its source, and a pipe can't be positioned";
    } else {
        EXPECT_TRUE(o.timedOut) << "no writer yet is not the end of the stream: " << Describe(o);
        EXPECT_EQ(o.out, "");
    }
}

// A disk refuses positions past its end outright; beyond the end of a disk is
// beyond the end all the same.
TEST_F(FrontEndFaultTest, StartBeyondTheEndOfADiskCopiesNothing) {
    const std::string image = dir / "disk.img";
    MakeFile(image, 1 << 20);
    Outcome attach = RunProgram({"losetup", "--find", "--show", image});
    if (attach.exitCode != 0) GTEST_SKIP() << "no loop device here: " << attach.out;
    const std::string disk = attach.out.substr(0, attach.out.find('\n'));
    struct Detach {
        std::string disk;
        ~Detach() { RunProgram({"losetup", "--detach", disk}); }
    } detach{disk};

    Outcome o = RunProgram(CliArgs({disk, "2097152", "2097162", dst}));
    Report("start 1 MiB beyond the end of a 1 MiB loop device", o);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(ReportedCount(o), 0);
    EXPECT_TRUE(Truthful(o, dst, ""));
}

TEST_F(FrontEndFaultTest, TargetFifoWithoutAReaderIsRefusedWithoutHanging) {
    MakeFile(src, 5000);
    Untouched source(src);
    ASSERT_EQ(::mkfifo(dst.c_str(), 0644), 0);
    Outcome o = RunProgram(CliArgs({src, "0", "5000", dst}), "", 20);
    Report("target is a FIFO nobody reads from", o);
    EXPECT_FALSE(o.timedOut);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, kNoTarget);
    EXPECT_TRUE(source.Check());
}

TEST_F(FrontEndFaultTest, TargetFifoWhoseReaderQuitsIsAWriteError) {
    MakeFile(src, 100000);
    Untouched source(src);
    ASSERT_EQ(::mkfifo(dst.c_str(), 0644), 0);
    // The reader is there when the target is opened, takes 10 bytes and goes,
    // as `head -c 10` does; the pipe holds less than the slice, so the
    // program is still writing when it goes.
    const int reader = ::open(dst.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::thread quitter([reader] {
        pollfd p{reader, POLLIN, 0};
        if (::poll(&p, 1, 30000) == 1) {
            char ten[10];
            [[maybe_unused]] ssize_t n = ::read(reader, ten, sizeof ten);
        }
        ::close(reader);
    });
    Outcome o = RunProgram(CliArgs({src, "0", "100000", dst}), "", 40);
    quitter.join();
    Report("target is a FIFO whose reader quits after 10 bytes", o);
    EXPECT_FALSE(o.timedOut);
    EXPECT_EQ(o.exitCode, 3);
    EXPECT_EQ(o.out, ErrorLine("Cannot write to " + dst + ": Broken pipe"));
    EXPECT_TRUE(source.Check());
}

TEST_F(FrontEndFaultTest, ClosedStandardDescriptorsKeepMessagesOutOfTheTarget) {
    if (std::string why = StraceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    MakeFile(src, 50000);
    Untouched source(src);
    // `PROGRAM <&- 2>&-`: the next files opened would get numbers 0 and 2, and
    // the read error's notice would go to whichever of them is number 2.
    std::vector<std::string> closed{"sh", "-c", "exec \"$0\" \"$@\" <&- 2>&-"};
    for (const std::string& a : CliArgs({src, "0", "50000", dst})) closed.push_back(a);
    // One transfer moves the whole blocks; the read of the last, partial one fails.
    Outcome o = RunProgram(Inject(src, "read,pread64,readv,preadv,preadv2", "EIO", 1, closed));
    Report("standard input and error closed, EIO from the first read of the source", o,
           "target " + std::to_string(FileSize(dst)) + " bytes");
    EXPECT_EQ(o.exitCode, 2);
    // The command line's "Error" notice went to the closed standard error.
    EXPECT_NE(o.out.find("Partial success. "), std::string::npos) << o.out;
    EXPECT_EQ(ReportedCount(o), FileSize(dst)) << "the target holds other bytes than reported";
    EXPECT_EQ(FileSize(dst), 50000 / 2048 * 2048);
    EXPECT_TRUE(ReadFile(dst) == Pattern(0, 50000 / 2048 * 2048)) << "the target is not the slice's start";
    EXPECT_TRUE(source.Check());
}

TEST_F(FrontEndFaultTest, ProcSelfMemFailsAtOffsetZero) {
    Outcome o = RunProgram(CliArgs({"/proc/self/mem", "0", "4096", dst}));
    Report("source /proc/self/mem (nothing mapped at 0: EIO on the first read)", o);
    EXPECT_TRUE(Truthful(o, dst, std::string(4096, '\0')));
    EXPECT_EQ(
        o.out,
        "Error Error reading source file /proc/self/mem ..\nPartial success. 0 bytes have been written.\n");
    EXPECT_EQ(FileSize(dst), 0);
}

TEST_F(FrontEndFaultTest, WindowSettingsFolderReadOnly) {
    if (!TestingTheWindow()) GTEST_SKIP() << "the command line keeps no settings";
    if (std::string why = OpenForNobody(dir.path()); !why.empty()) GTEST_SKIP() << why;
    MakeFile(src, 10000);
    ::chmod(src.c_str(), 0644);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    Untouched source(src);
    const std::string bin = dir / "bin", ini = bin + "/sliverton.ini";
    const std::string old = "[Setup]\nFromName=old.bin\nToName=old.out\n";
    test::WriteFile(ini, old);
    ASSERT_EQ(::chmod(ini.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(bin.c_str(), 0555), 0);
    Outcome o = RunProgram(AsNobody(CliArgs({src, "0", "10000", dst})));
    Report("the window's settings folder is read-only for the user (mode 0555, run as nobody)", o);
    EXPECT_TRUE(Truthful(o, dst, Pattern(0, 10000)));
    EXPECT_EQ(o.out, ErrorLine("Cannot write to settings file " + ini + ": Permission denied"));
    EXPECT_EQ(ReadFile(ini), old);
    // The names are recorded before the first block, so nothing was copied.
    EXPECT_EQ(FileSize(dst), 0);
    EXPECT_TRUE(source.Check());
}

// ---- the window's own settings file ----------------------------------------

const std::string kOldSettings = "[Setup]\nFromName=old.bin\nToName=old.out\n";

TEST_F(FrontEndFaultTest, WindowRefusesItsSettingsFileAsTheDestination) {
    if (!TestingTheWindow()) GTEST_SKIP() << "the command line keeps no settings";
    MakeFile(src, 100000);
    Untouched source(src);
    const std::string bin = dir / "bin", ini = bin + "/sliverton.ini";
    const std::string hard = dir / "hard.ini", soft = dir / "soft.ini";
    struct Case {
        const char* label;
        std::string destination;
        bool settingsExist;
    } cases[] = {
        {"its own path", ini, true},
        {"another spelling", bin + "/.././bin//sliverton.ini", true},
        {"a hard link", hard, true},
        {"a symbolic link", soft, true},
        {"its path before it exists", ini, false},
        {"a link to it before it exists", soft, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ::unlink(ini.c_str());
        ::unlink(hard.c_str());
        ::unlink(soft.c_str());
        if (c.settingsExist) {
            test::WriteFile(ini, kOldSettings);
            ASSERT_EQ(::link(ini.c_str(), hard.c_str()), 0);
        }
        ASSERT_EQ(::symlink(ini.c_str(), soft.c_str()), 0);
        Outcome o = RunProgram(CliArgs({src, "0", "100000", c.destination}));
        Report(std::string("destination is the window's settings file: ") + c.label, o);
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(o.out, "Problem. The destination is the program's settings file.\n");
        if (c.settingsExist)
            EXPECT_EQ(ReadFile(ini), kOldSettings);
        else
            EXPECT_FALSE(Exists(ini)) << "a refused run created the settings file";
        EXPECT_EQ(Listing(bin), c.settingsExist ? "sliverton.ini " : "");
    }
    EXPECT_TRUE(source.Check());
}

// A target beside the settings file, named like one of its temporaries: the
// window writes it and says so, and it stays when the names are recorded and
// at every later run. Only a writer's own marked temporaries are cleaned up.
TEST_F(FrontEndFaultTest, WindowKeepsATargetNamedLikeASettingsTemporary) {
    if (!TestingTheWindow()) GTEST_SKIP() << "the command line keeps no settings";
    MakeFile(src, 1000);
    const std::string bin = dir / "bin", ini = bin + "/sliverton.ini";
    test::WriteFile(ini, kOldSettings);
    const std::vector<std::string> targets = {bin + "/sliverton.ini.tmp2024", bin + "/sliverton.ini.tmp7"};
    for (const std::string& target : targets) {
        Outcome o = RunProgram(CliArgs({src, "0", "1000", target}));
        Report("target " + target + " beside the settings file", o);
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.out, "Succeeded. 1000 bytes have been written.\n");
        EXPECT_EQ(ProfileLookup(ReadFile(ini), "Setup", "ToName", ""), target);
    }
    for (const std::string& target : targets) EXPECT_TRUE(ReadFile(target) == Pattern(0, 1000)) << target;
}

// The two names reach the settings file in one replacement: a writer killed
// at its rename leaves the old pair, and there is no second rename to be
// killed at, so the next start never offers a source with another run's target.
TEST_F(FrontEndFaultTest, WindowRecordsBothNamesInOneReplacement) {
    if (!TestingTheWindow()) GTEST_SKIP() << "the command line keeps no settings";
    if (std::string why = StraceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    MakeFile(src, 1000);
    const std::string ini = dir / "bin/sliverton.ini";
    struct Case {
        int when;
        std::string from, to;
    } cases[] = {{1, "old.bin", "old.out"}, {2, src, dst}};
    for (const Case& c : cases) {
        SCOPED_TRACE("SIGKILL at rename call " + std::to_string(c.when));
        test::WriteFile(ini, kOldSettings);
        const std::string calls = "rename,renameat,renameat2";
        std::vector<std::string> argv = Strace();
        argv.insert(argv.end(), {"-e", "trace=" + calls, "-e",
                                 "inject=" + calls + ":signal=SIGKILL:when=" + std::to_string(c.when)});
        const std::vector<std::string> run = CliArgs({src, "0", "1000", dst});
        argv.insert(argv.end(), run.begin(), run.end());
        Outcome o = RunProgram(argv);
        Report("SIGKILL at rename call " + std::to_string(c.when) + " while the names are recorded", o);
        const std::string text = ReadFile(ini);
        EXPECT_EQ(ProfileLookup(text, "Setup", "FromName", ""), c.from) << text;
        EXPECT_EQ(ProfileLookup(text, "Setup", "ToName", ""), c.to) << text;
    }
}

TEST_F(FrontEndFaultTest, WindowRunByRootKeepsTheUsersSettingsFileTheirs) {
    if (!TestingTheWindow()) GTEST_SKIP() << "the command line keeps no settings";
    if (::geteuid() != 0) GTEST_SKIP() << "only root can write another user's file and give it back";
    if (std::string why = OpenForNobody(dir.path()); !why.empty()) GTEST_SKIP() << why;
    MakeFile(src, 10000);
    ASSERT_EQ(::chmod(src.c_str(), 0644), 0);
    const std::string ini = dir / "bin/sliverton.ini", out = dir / "open";
    ASSERT_EQ(::mkdir(out.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(out.c_str(), 0777), 0);
    test::WriteFile(ini, kOldSettings);
    ASSERT_EQ(::chown(ini.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(ini.c_str(), 0640), 0);

    Outcome o = RunProgram(CliArgs({src, "0", "10000", out + "/root.out"}));
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    char now[64];
    std::snprintf(now, sizeof now, "settings file now %u:%u mode %04o", static_cast<unsigned>(st.st_uid),
                  static_cast<unsigned>(st.st_gid), static_cast<unsigned>(st.st_mode & 07777));
    Report("the window run by root on a settings file of user nobody (mode 0640)", o, now);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(ProfileLookup(ReadFile(ini), "Setup", "ToName", ""), out + "/root.out");
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // The user's own next copy can still record its names.
    Outcome u = RunProgram(AsNobody(CliArgs({src, "0", "10000", out + "/user.out"})));
    Report("then the user's own run", u);
    EXPECT_EQ(u.exitCode, 0);
    EXPECT_EQ(ProfileLookup(ReadFile(ini), "Setup", "ToName", ""), out + "/user.out");
}

TEST_F(FrontEndFaultTest, WindowWritesThroughALinkedSettingsFile) {
    if (!TestingTheWindow()) GTEST_SKIP() << "the command line keeps no settings";
    MakeFile(src, 10000);
    const std::string bin = dir / "bin", ini = bin + "/sliverton.ini", real = dir / "real";
    ASSERT_EQ(::mkdir(real.c_str(), 0755), 0);
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "the linked file exists" : "the link leads to no file yet");
        ::unlink((real + "/settings.ini").c_str());
        if (exists) test::WriteFile(real + "/settings.ini", kOldSettings);
        ::unlink(ini.c_str());
        ASSERT_EQ(::symlink("../real/settings.ini", ini.c_str()), 0);
        Outcome o = RunProgram(CliArgs({src, "0", "10000", dst}));
        Report(std::string("the window's settings file is a relative link; ") +
                   (exists ? "its file exists" : "no file behind it yet"),
               o);
        EXPECT_EQ(o.exitCode, 0);
        struct stat st {};
        ASSERT_EQ(::lstat(ini.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
        EXPECT_EQ(ReadFile(real + "/settings.ini"), "[Setup]\nFromName=" + src + "\nToName=" + dst + "\n");
        // Replaced beside itself: no temporary file left in either folder.
        EXPECT_EQ(Listing(real), "settings.ini ");
        EXPECT_EQ(Listing(bin), "sliverton.ini ");
    }
}

TEST_F(FrontEndFaultTest, WindowSettingsUnderAZeroFileSizeLimit) {
    if (!TestingTheWindow()) GTEST_SKIP() << "the command line keeps no settings";
    MakeFile(src, 10000);
    const std::string bin = dir / "bin", ini = bin + "/sliverton.ini";
    test::WriteFile(ini, kOldSettings);
    // SIGXFSZ at its default, as a user's shell leaves it.
    Outcome o =
        RunProgram({"bash", "-c", "ulimit -f 0 || exit 99; exec \"$1\" --quiet -- \"$2\" 0 10000 \"$3\"",
                    "bash", ProgramPath(), src, dst});
    if (o.exitCode == 99) GTEST_SKIP() << "cannot set a file size limit: " << o.out;
    Report("ulimit -f 0 while the window writes its settings", o);
    EXPECT_TRUE(Truthful(o, dst, Pattern(0, 10000)));
    EXPECT_EQ(o.out, ErrorLine("Cannot write to settings file " + ini + ": File too large"));
    EXPECT_EQ(ReadFile(ini), kOldSettings);
    EXPECT_EQ(Listing(bin), "sliverton.ini ") << "a temporary file was left behind";
    EXPECT_EQ(FileSize(dst), 0);
}

// ---- the source under another name -----------------------------------------

struct Spelling {
    const char* name;
    const char* source;  // relative to the test folder, which is the working folder
    const char* target;  // "{dir}" stands for the test folder's absolute path
};

class SameFileTest : public FrontEndFaultTest, public ::testing::WithParamInterface<Spelling> {};

TEST_P(SameFileTest, SourceStaysByteIdentical) {
    const Spelling& c = GetParam();
    if (TestingTheWindow() && std::string(c.name) == "ProcSelfFd")
        GTEST_SKIP() << "the window holds other descriptors, so the source's number is not known";
    MakeFile(src, 70000);
    ASSERT_EQ(::symlink("src.bin", (dir / "link.bin").c_str()), 0);
    ASSERT_EQ(::link(src.c_str(), (dir / "hard.bin").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "dirlink").c_str()), 0);
    Untouched source(src);
    auto expand = [&](std::string s) {
        if (std::size_t at = s.find("{dir}"); at != std::string::npos) s.replace(at, 5, dir.path());
        return s;
    };
    Outcome o = RunProgram(CliArgs({expand(c.source), "0", "70000", expand(c.target)}), dir.path());
    Report(std::string("source \"") + c.source + "\", destination \"" + c.target + "\"", o);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "Problem. Source and destination are the same file.\n");
    EXPECT_TRUE(source.Check());
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, SameFileTest,
    ::testing::Values(
        Spelling{"Identical", "src.bin", "src.bin"}, Spelling{"Absolute", "src.bin", "{dir}/src.bin"},
        Spelling{"DotSlash", "src.bin", "./src.bin"}, Spelling{"DotDot", "src.bin", "sub/../src.bin"},
        Spelling{"DoubleSlash", "src.bin", "{dir}//src.bin"}, Spelling{"Symlink", "src.bin", "link.bin"},
        Spelling{"SymlinkAsSource", "link.bin", "src.bin"}, Spelling{"HardLink", "src.bin", "hard.bin"},
        Spelling{"ThroughALinkedFolder", "src.bin", "dirlink/src.bin"},
        Spelling{"ProcSelfCwd", "src.bin", "/proc/self/cwd/src.bin"},
        Spelling{"ProcSelfRoot", "{dir}/src.bin", "/proc/self/root{dir}/src.bin"},
        // The command line holds the source as descriptor 3 when it creates the target.
        Spelling{"ProcSelfFd", "src.bin", "/proc/self/fd/3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrontEndFaultTest, SameFileThroughABindMount) {
    if (std::string why = MountNamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    MakeFile(src, 70000);
    Untouched source(src);
    const std::string mnt = dir / "mnt";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    Outcome o = RunProgram({"unshare", "-m", "--propagation", "private", "sh", "-c",
                            "mount --bind \"$1\" \"$2\" || exit 99\n"
                            "exec \"$3\" --quiet -- \"$1/src.bin\" 0 70000 \"$2/src.bin\"",
                            "sh", dir.path(), mnt, ProgramPath()});
    if (o.exitCode == 99) GTEST_SKIP() << "cannot bind-mount here: " << o.out;
    Report("destination is the source seen through a bind mount of its folder", o);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "Problem. Source and destination are the same file.\n");
    EXPECT_TRUE(source.Check());
}

}  // namespace
}  // namespace sliverton::faults
