// The front ends started from a hostile shell: standard output that can't
// take the outcome (closed, a full disk, a pipe whose reader has gone), and
// the window started with its standard descriptors closed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "fault_support.h"
#include "test_support.h"

namespace sliverton::faults {
namespace {

using test::MakeFile;
using test::Pattern;
using test::ReadFile;
using test::TempDir;

struct Stdout {
    const char* name;
    const char* redirect;  // shell text that runs "$@" with standard output set up; $f is a free path
    const char* reason;
};

// A FIFO opened for reading and writing, then for writing, then closed for
// reading: a pipe whose reader has gone before anything was written to it.
constexpr Stdout kStdouts[] = {
    {"Closed", "exec \"$@\" >&-", "Bad file descriptor"},
    {"DevFull", "exec \"$@\" >/dev/full", "No space left on device"},
    {"ReaderGone", "mkfifo \"$f\" && exec 3<>\"$f\" 4>\"$f\" 3<&- && exec \"$@\" >&4 4>&-", "Broken pipe"},
};

class StdoutTest : public ::testing::TestWithParam<Stdout> {
protected:
    Outcome Run(const std::vector<std::string>& argv) {
        std::vector<std::string> sh{"sh", "-c", std::string("f=\"$0\"; ") + GetParam().redirect,
                                    dir / "fifo"};
        sh.insert(sh.end(), argv.begin(), argv.end());
        // Standard error is what comes back: standard output went elsewhere.
        return RunProgram(sh);
    }
    TempDir dir;
};

TEST_P(StdoutTest, LostOutcomeIsReportedAndFailsTheRun) {
    const std::string src = dir / "src.bin", dst = dir / "out.bin";
    MakeFile(src, 100000);
    Outcome o = Run({kCliPath, "--quiet", "--", src, "0", "100000", dst});
    Report(std::string("standard output ") + GetParam().name + ", a copy that succeeds", o);
    EXPECT_EQ(o.exitCode, 3);
    EXPECT_EQ(o.out, std::string("sliverton-cli: Cannot write to standard output: ") + GetParam().reason +
                         "; the copy itself is done: Succeeded. 100000 bytes have been written.\n");
    EXPECT_TRUE(ReadFile(dst) == Pattern(0, 100000)) << "the copy itself must still be whole";
}

TEST_P(StdoutTest, LostHelpFailsToo) {
    Outcome o = Run({kCliPath, "--help"});
    Report(std::string("standard output ") + GetParam().name + ", --help", o);
    EXPECT_EQ(o.exitCode, 3);
    EXPECT_EQ(o.out,
              std::string("sliverton-cli: Cannot write to standard output: ") + GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Streams, StdoutTest, ::testing::ValuesIn(kStdouts),
                         [](const auto& info) { return std::string(info.param.name); });

// The destination is the very file standard output writes to, under any of
// its names: the bytes are the slice alone, the outcome goes to standard error.
struct OutputName {
    const char* name;
    const char* redirect;  // shell text; "$3" is the destination, "$f" the file output goes to
};

constexpr OutputName kOutputNames[] = {
    {"DevStdout", "exec \"$@\" /dev/stdout >\"$f\""},
    {"ProcSelfFd", "exec \"$@\" /proc/self/fd/1 >\"$f\""},
    {"DevFd", "exec \"$@\" /dev/fd/1 >\"$f\""},
    {"TheRedirectedFile", "exec \"$@\" \"$f\" >\"$f\""},
    {"DevStdoutIntoAPipe", "exec \"$@\" /dev/stdout | cat >\"$f\""},
};

class OutputNameTest : public ::testing::TestWithParam<OutputName> {};

TEST_P(OutputNameTest, TargetHoldsTheSliceAloneAndTheOutcomeGoesToStandardError) {
    TempDir dir;
    const std::string src = dir / "src.bin", out = dir / "o.bin";
    MakeFile(src, 100000);
    Outcome o = RunProgram({"sh", "-c", std::string("f=\"$0\"; ") + GetParam().redirect, out, kCliPath,
                            "--quiet", "--", src, "1000", "2000"});
    Report(std::string("destination: standard output as ") + GetParam().name, o);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, "Succeeded. 1000 bytes have been written.\n");
    EXPECT_TRUE(ReadFile(out) == Pattern(1000, 1000))
        << "the target holds " << ReadFile(out).size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Names, OutputNameTest, ::testing::ValuesIn(kOutputNames),
                         [](const auto& info) { return std::string(info.param.name); });

#ifdef SLIVERTON_WINDOW_PATH
std::string LinkOf(const std::string& path) {
    char buf[4096];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// Bit `sig` of one of the signal masks in /proc/PID/status.
bool MaskHas(const std::string& status, const std::string& mask, int sig) {
    const std::size_t at = status.find(mask + ":\t");
    if (at == std::string::npos) return false;
    const unsigned long long bits = std::strtoull(status.c_str() + at + mask.size() + 2, nullptr, 16);
    return bits >> (sig - 1) & 1;
}

// The real window, not the test driver: what its entry does first is seen
// from outside, in /proc, while it runs offscreen.
TEST(WindowEntryTest, StartedWithClosedDescriptorsFillsThemAndSurvivesWriteSignals) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::close(0);
        ::close(1);
        ::close(2);
        ::execl(SLIVERTON_WINDOW_PATH, SLIVERTON_WINDOW_PATH, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string fds[3], status;
    bool ready = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (LinkOf(proc + "/exe") != SLIVERTON_WINDOW_PATH) continue;
        std::ifstream in(proc + "/status");
        status.assign(std::istreambuf_iterator<char>(in), {});
        for (int fd = 0; fd < 3; ++fd) fds[fd] = LinkOf(proc + "/fd/" + std::to_string(fd));
        const bool survives = [&] {
            for (int sig : {SIGXFSZ, SIGPIPE})
                if (!MaskHas(status, "SigCgt", sig) && !MaskHas(status, "SigIgn", sig)) return false;
            return true;
        }();
        ready = survives && fds[0] == "/dev/null" && fds[1] == "/dev/null" && fds[2] == "/dev/null";
    }
    ::kill(pid, SIGKILL);
    int st = 0;
    ::waitpid(pid, &st, 0);
    std::cout << "[fault] the window started with descriptors 0, 1 and 2 closed\n[saw]   0 -> \"" << fds[0]
              << "\", 1 -> \"" << fds[1] << "\", 2 -> \"" << fds[2] << "\"; SIGXFSZ and SIGPIPE "
              << (MaskHas(status, "SigCgt", SIGXFSZ) && MaskHas(status, "SigCgt", SIGPIPE)
                      ? "caught"
                      : "not both caught")
              << std::endl;
    EXPECT_TRUE(ready) << "descriptors not on /dev/null, or a write signal would still kill the window";
}
#endif

}  // namespace
}  // namespace sliverton::faults
