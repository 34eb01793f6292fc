// Copies killed with SIGKILL at random moments, then resumed: on tmpfs, on
// the build folder's own file system, across file systems (where the bytes go
// through the buffer) and from a sparse source, with the killed target's tail
// kept, zeroed or garbled as a crash could leave it. Every resumed target must
// be the slice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <utility>

#include "fault_support.h"
#include "test_support.h"

namespace sliverton::faults {
namespace {

using test::Pattern;
using test::TempDir;

constexpr std::int64_t kMiB = 1 << 20;

enum class Where { Tmpfs, BuildFolder, Across };

struct KillCase {
    const char* name;
    Where where;
    bool sparse;  // the source: stretches of data between holes
    std::int64_t sliceMiB;
    int kills;
    const char* tail;  // keep, zeros, garbage: what the killed target's last 4 MiB become
    bool chain;        // each resume killed in turn, then resumed to the end
};

class ResumeKillTest : public ::testing::TestWithParam<KillCase> {
protected:
    TempDir dir;
};

// The source: the pattern, or for a sparse one 3 MiB of it every 8 MiB with
// holes between. The slice starts 12345 bytes in, so no offset is a round one.
void MakeSource(const std::string& path, std::int64_t size, bool sparse) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    const std::int64_t step = sparse ? 8 * kMiB : 4 * kMiB, data = sparse ? 3 * kMiB : step;
    for (std::int64_t at = 0; at < size; at += step) {
        const std::string bytes =
            Pattern(static_cast<std::uint64_t>(at), static_cast<std::uint64_t>(std::min(data, size - at)));
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    }
    ASSERT_EQ(::close(fd), 0);
}

TEST_P(ResumeKillTest, ResumedTargetsAreTheSlice) {
    const KillCase& c = GetParam();
    if (c.where != Where::BuildFolder)
        if (std::string why = MountNamespaceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const std::int64_t from = 12345, length = c.sliceMiB * kMiB;
    const std::string mnt = dir / "mnt";
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    const std::string src = (c.where == Where::Tmpfs ? mnt : dir.path()) + "/src.bin";
    const std::string target = (c.where == Where::BuildFolder ? dir.path() : mnt) + "/out.bin";
    const std::string made = dir / "src.bin";
    MakeSource(made, from + length + 4321, c.sparse);

    // Kill points: random sizes of the target, far enough in that a zeroed
    // tail leaves some of the slice, and short of its end.
    const auto seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> at(8 * kMiB, length - 8 * kMiB);
    // $1 the tmpfs to mount (or nothing), $2 the source made, $3 where it is
    // read, $4 the tmpfs's size; then the script and its operands.
    std::vector<std::string> args = {
        "sh",
        "-c",
        "if [ -n \"$1\" ]; then mount -t tmpfs -o size=\"$4\" tmpfs \"$1\" || exit 99; fi\n"
        "if [ \"$2\" != \"$3\" ]; then cp --sparse=always \"$2\" \"$3\" || exit 98; fi\n"
        "shift 4; target=$6; sh \"$@\"; rc=$?\n"
        "echo \"allocated $(du -k \"$target\" | cut -f1) KiB\"\n"
        "exit $rc",
        "sh",
        c.where == Where::BuildFolder ? "" : mnt,
        made,
        src,
        std::to_string(3 * c.sliceMiB + 64) + "m",
        RESUME_KILL_PATH,
        ProgramPath(),
        src,
        std::to_string(from),
        std::to_string(length),
        target,
        c.tail,
        std::to_string(4 * kMiB),
        c.chain ? "1" : "0"};
    // A mount of our own lives and dies with a private namespace.
    if (c.where != Where::BuildFolder)
        args.insert(args.begin(), {"unshare", "-m", "--propagation", "private"});
    std::vector<std::int64_t> points(static_cast<std::size_t>(c.kills));
    for (std::int64_t& p : points) p = at(random);
    // A chain's copies each get further than the one before.
    if (c.chain) std::sort(points.begin(), points.end());
    for (const std::int64_t p : points) args.push_back(std::to_string(p));

    const Outcome o = RunProgram(args, "", 280);
    if (o.exitCode == 99) GTEST_SKIP() << "cannot mount a tmpfs here: " << o.out;
    ASSERT_NE(o.exitCode, 98) << o.out;
    std::cout << "seed " << seed << "\n" << o.out;
    EXPECT_EQ(o.exitCode, 0) << o.out;
    EXPECT_FALSE(o.timedOut);
    // Most copies must really have been killed part-way, or nothing was tested.
    const std::size_t killedAt = o.out.rfind("killed ");
    ASSERT_NE(killedAt, std::string::npos) << o.out;
    EXPECT_GE(std::stoi(o.out.substr(killedAt + 7)), (c.kills + 1) / 2) << o.out;
    if (c.sparse) {
        // The holes stayed holes: 3 MiB of every 8 are data.
        const std::size_t allocated = o.out.rfind("allocated ");
        ASSERT_NE(allocated, std::string::npos) << o.out;
        EXPECT_LT(std::stoll(o.out.substr(allocated + 10)) * 1024, length / 2) << o.out;
    }
}

// The two 256 MiB cases are twenty copies each, killed and resumed once; the
// smaller ones kill each resume too before the last one finishes.
INSTANTIATE_TEST_SUITE_P(
    Kill, ResumeKillTest,
    ::testing::Values(KillCase{"AcrossFileSystems", Where::Across, false, 256, 20, "keep", false},
                      KillCase{"AcrossFileSystemsTailZeroed", Where::Across, false, 256, 20, "zeros", false},
                      KillCase{"AcrossFileSystemsTailGarbled", Where::Across, false, 64, 6, "garbage", false},
                      KillCase{"Tmpfs", Where::Tmpfs, false, 64, 5, "keep", true},
                      KillCase{"BuildFolder", Where::BuildFolder, false, 64, 5, "zeros", true},
                      KillCase{"SparseSource", Where::Across, true, 64, 5, "keep", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sliverton::faults

namespace sliverton::faults {
namespace {

// Ctrl+C, SIGTERM and SIGHUP stop a copy at a block: the target holds
// exactly the bytes it says, the process ends by that signal, and a resume
// finishes the slice. The source is a pipe that pauses after 8 MiB, so the
// signal comes while the copy waits for it; the copy stops once the
// source goes on.
TEST(StopSignalTest, LeavesTheBytesCountedAndAResumeFinishes) {
    TempDir dir;
    const std::string src = dir / "src.bin", target = dir / "out.bin";
    constexpr std::int64_t length = 24 * kMiB;
    test::MakeFile(src, length);
    for (const auto& [name, number] : {std::pair{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}}) {
        std::remove(target.c_str());
        const Outcome o =
            RunProgram({"sh", "-c",
                        "{ head -c 8388608 \"$2\"; sleep 2; tail -c +8388609 \"$2\"; } |"
                        " \"$1\" --quiet - 0 +$4 \"$3\" & pid=$!\n"
                        // Signalled once it is copying, in the pause.
                        "until [ \"$(stat -c %s \"$3\" 2>/dev/null || echo 0)\" -ge 4194304 ]; do\n"
                        "  sleep 0.02; done\n"
                        "kill -$5 $pid; wait $pid; echo \"status $?\"",
                        "sh", ProgramPath(), src, target, std::to_string(length), name});
        const std::int64_t held = test::FileSize(target);
        Report(std::string("SIG") + name + " while the source pauses", o,
               "target held " + std::to_string(held));
        EXPECT_NE(o.out.find("status " + std::to_string(128 + number)), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("sliverton-cli: stopped: " + target + " holds the first " +
                             std::to_string(held) + " bytes of the slice (" + std::to_string(held) +
                             " written by this run); --resume goes on from there"),
                  std::string::npos)
            << o.out;
        EXPECT_GE(held, 4 * kMiB);
        EXPECT_LT(held, length);
        EXPECT_TRUE(test::ReadFile(target) == Pattern(0, static_cast<std::uint64_t>(held)));
        const Outcome r =
            RunProgram({ProgramPath(), "--quiet", "--resume", src, "0", std::to_string(length), target});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(test::ReadFile(target) == Pattern(0, static_cast<std::uint64_t>(length)));
    }
}

}  // namespace
}  // namespace sliverton::faults
