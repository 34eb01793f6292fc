// Helpers for the fault suite: run the command line under a fault (strace,
// another user, a private mount, a resource limit) with a time limit, judge
// whether what it said matches what is on disk, and check that the source was
// left alone.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace sliverton::faults {

inline constexpr const char* kCliPath = SLIVERTON_CLI_PATH;

// The front end under test: the command line, or (SLIVERTON_FRONT_END=window)
// the real window offscreen through a driver that takes the same arguments
// and reports the same lines, an application error box as "error box: ...".
bool TestingTheWindow();
const char* ProgramPath();

// What the front end shows for an error that ends a run (an IoError message).
std::string ErrorLine(const std::string& message);

// Where the window keeps its settings for a test: beside a pretend executable
// in <folder>/bin, a folder anyone may write. Nothing for the command line.
void UseSettingsIn(const std::string& folder);

// How a child process ended. Standard output and standard error share one
// pipe, so `out` holds the notices in the order they were printed.
using Outcome = test::ProcessResult;

// The suite's way to run a program: both streams merged, killed after `timeoutSec`.
inline Outcome RunProgram(const std::vector<std::string>& argv, const std::string& workDir = "",
                          int timeoutSec = 30) {
    return test::RunProcess(argv, {workDir, timeoutSec, test::Streams::Merged});
}

// argv for the front end under test: `<program> --quiet -- <operands>`.
std::vector<std::string> CliArgs(const std::vector<std::string>& operands);

// Prefixes argv so it runs as nobody when we are root; unchanged otherwise.
std::vector<std::string> AsNobody(std::vector<std::string> argv);

// `strace -f -qq -o /dev/null`, with LeakSanitizer off in the traced program
// (it cannot run under ptrace; everything else the sanitizers check still runs).
// The caller appends its -e and -P options and the program.
std::vector<std::string> Strace();

// Empty when the tool can be used here, else the reason it can't (for a skip).
std::string StraceUnavailable();
std::string MountNamespaceUnavailable();
// FUSE media (python3-fusepy, /dev/fuse, a private mount namespace).
std::string FuseUnavailable();

// What the test did and what came back, printed so a passing run still shows it.
void Report(const std::string& fault, const Outcome& o, const std::string& extra = "");
std::string Describe(const Outcome& o);

// Never lies: every outcome the command line can give is checked against the
// target on disk. `slice` is what a full success would have written.
//   exit 0: "Succeeded. N bytes..." and the target is the whole slice.
//   exit 1: one "Problem." line.
//   exit 2: the "Error" notice, then "Partial success. K bytes..." with K the
//           target's size, K below the slice's length and the target its prefix.
//   exit 3: one error line ("sliverton-cli: ..." or "error box: ..."), no
//           outcome, and whatever target exists is a prefix of the slice.
// Anything else (a signal, a time-out, a usage error) is a failure.
::testing::AssertionResult Truthful(const Outcome& o, const std::string& target, const std::string& slice);

// The written count of an outcome line, or -1 when there is none.
std::int64_t ReportedCount(const Outcome& o);

// Remembers a file's bytes and metadata and says whether they changed.
class Untouched {
public:
    explicit Untouched(std::string path);
    ::testing::AssertionResult Check() const;

private:
    std::string path_;
    std::string bytes_;
    struct stat st_ {};
};

// Runs `body` in a forked child that first drops to nobody (when root) or
// enters a private mount namespace (`setup`), and returns what the child
// reported: an empty string when all its checks held, else the failures.
// The child's checks are plain code, not gtest assertions.
std::string InChild(const std::function<std::string()>& setup, const std::function<std::string()>& body);
std::string DropToNobody();                                // a setup for InChild
std::string ReadOnlyBindMount(const std::string& folder);  // another

// Opens `folder` (a test's own temporary folder) to other users and says why
// nobody still can't reach it or run the command line, empty when they can.
std::string OpenForNobody(const std::string& folder);

// The names in a folder but "." and "..", sorted, each followed by a space.
std::string Listing(const std::string& folder);

}  // namespace sliverton::faults
