/*
 * Prepares the process's signals and standard descriptors; the stop handler just records the
 * signal in a static flag, which callers must poll through StopSignal.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "os/posix/file_identity.h"
#include "os/process.h"

namespace sliverton {

namespace {

void Shrug(int) {}

volatile std::sig_atomic_t stopSignal = 0;

void NoteStop(int sig) {
    // The signal is blocked while its own handler runs, so the raised copy stays pending and ends
    // the process once the handler returns.
    if (stopSignal != 0) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
    stopSignal = sig;
}

}  // namespace

void StopOnSignals() {
    struct sigaction sa {};
    sa.sa_handler = NoteStop;
    // Interrupted reads and writes resume where the system can restart them, instead of failing
    // with EINTR.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

int StopSignal() { return stopSignal; }

// The exit is reached only if the raised signal did not kill, say because it is blocked; SIGINT
// (2) then gives 130.
void EndBySignal(int sig) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    ::_exit(128 + sig);
}

bool PrepareProcess() {
    struct sigaction sa {};
    sa.sa_handler = Shrug;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGXFSZ, &sa, nullptr);
    ::sigaction(SIGPIPE, &sa, nullptr);

    // In order, so each open takes the lowest free number: the one being filled.
    for (int fd = 0; fd <= 2; ++fd) {
        // With 0 and 2 closed, 0 is filled, 1 skipped, 2 filled.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int got = ::open("/dev/null", O_RDONLY | O_NOCTTY);
        // A failed open, -1, ends here too.
        if (got != fd) {
            if (got >= 0) ::close(got);
            return false;
        }
    }
    return true;
}

bool IsStandardOutput(const std::string& name) {
    struct stat named, out;
    // A name that can't be examined counts as a different file.
    return !name.empty() && ::stat(name.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
           SameFile(named, out);
}

bool IsTerminal(StandardStream stream) {
    return ::isatty(stream == StandardStream::Input    ? STDIN_FILENO
                    : stream == StandardStream::Output ? STDOUT_FILENO
                                                       : STDERR_FILENO) == 1;
}

}  // namespace sliverton
