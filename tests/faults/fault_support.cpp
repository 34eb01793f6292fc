/*
 * Support code for tests that run the program under real faults: it builds the argument lists,
 * checks that the machine offers what a fault needs, and judges what a run printed against what is
 * on disk. Probes and setup steps return an empty string when all is well and a readable reason
 * otherwise. Process state that can't be restored, such as a dropped user or a read-only mount, is
 * set up in a forked child that sends its verdict back as text. One environment variable selects
 * the front end, which changes both the program started and the error line expected from it.
 */
#include "fault_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "os/errors.h"
#include "test_support.h"

namespace sliverton::faults {

namespace {

// Must stay equal to the number spelled out in the setpriv arguments of AsNobody.
constexpr uid_t kNobody = 65534;

// A file that can't be read compares like an empty one, so the checks below fail with their own
// message instead of an exception.
std::string ReadAllOrEmpty(const std::string& path) {
    try {
        return test::ReadFile(path);
    } catch (...) {
        return std::string();
    }
}

// Bytes as a C string literal would show them, so names with newlines or
// non-UTF-8 bytes print readably.
std::string Escaped(const std::string& s, std::size_t limit = 400) {
    std::string out;
    for (std::size_t i = 0; i < s.size() && i < limit; ++i) {
        // Unsigned, because a negative char would be widened by the %02x below and print as more
        // than two digits.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 32 || c >= 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (s.size() > limit) out += "...(" + std::to_string(s.size()) + " bytes)";
    return out;
}

// A final newline adds no empty line: "a\n" gives one line and "a\n\n" gives two. Text after the
// last newline still counts as a line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

bool TestingTheWindow() {
    const char* which = std::getenv("SLIVERTON_FRONT_END");
    return which && std::string(which) == "window";
}

// The environment alone doesn't select the window driver; the build must also have defined its
// path.
const char* ProgramPath() {
#ifdef SLIVERTON_WINDOW_DRIVER_PATH
    if (TestingTheWindow()) return SLIVERTON_WINDOW_DRIVER_PATH;
#endif
    return kCliPath;
}

std::string ErrorLine(const std::string& message) {
    if (TestingTheWindow()) return "error box: " + ErrorBoxText(message) + "\n";
    return "sliverton-cli: " + message + "\n";
}

// The variable is set in this process and stays until the next call replaces it. The chmod follows
// the mkdir because the umask can strip bits from the mode given to mkdir, and a run as nobody has
// to be able to write there.
void UseSettingsIn(const std::string& folder) {
    if (!TestingTheWindow()) return;
    const std::string bin = folder + "/bin";
    ::mkdir(bin.c_str(), 0777);
    ::chmod(bin.c_str(), 0777);
    ::setenv("SLIVERTON_DRIVER_EXE", (bin + "/sliverton").c_str(), 1);
}

std::vector<std::string> CliArgs(const std::vector<std::string>& operands) {
    std::vector<std::string> argv{ProgramPath(), "--quiet", "--"};
    argv.insert(argv.end(), operands.begin(), operands.end());
    return argv;
}

// Root ignores permission bits, so a fault made with chmod only bites once the program runs as
// somebody else. Without root there is nothing to drop and the arguments stay as they are.
std::vector<std::string> AsNobody(std::vector<std::string> argv) {
    if (::geteuid() != 0) return argv;
    std::vector<std::string> wrapped{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

// A prefix: callers append their filters and then the program. The trace goes to /dev/null so that
// it can't mix with the output under test. Leak detection doesn't work under ptrace, and it is
// switched off last so that it overrides an earlier setting in the same variable.
std::vector<std::string> Strace() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"strace",
            "-f",
            "-qq",
            "-o",
            "/dev/null",
            "-E",
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"};
}

// Traces a trivial program rather than looking for the binary, since a container can have strace
// installed and still forbid ptrace.
std::string StraceUnavailable() {
    Outcome o = RunProgram({"strace", "-qq", "-o", "/dev/null", "true"});
    if (o.exitCode == 127) return "strace is not installed (scripts/install-deps installs it)";
    if (o.exitCode != 0) return "strace cannot trace here: " + o.out;
    return "";
}

std::string MountNamespaceUnavailable() {
    Outcome o = RunProgram({"unshare", "-m", "--propagation", "private", "true"});
    if (o.exitCode != 0) return "no private mount namespace here (needs root or user namespaces): " + o.out;
    return "";
}

// The namespace is probed too, because the medium gets mounted inside a private one.
std::string FuseUnavailable() {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
    Outcome o =
        RunProgram({"/usr/bin/python3", "-c", "try:\n import fusepy\nexcept ImportError:\n import fuse"});
    if (o.exitCode != 0) return "no python3-fusepy (scripts/install-deps installs it): " + o.out;
    return MountNamespaceUnavailable();
}

std::string Describe(const Outcome& o) {
    std::ostringstream s;
    if (o.timedOut) s << "timed out; ";
    if (o.signal) s << "killed by signal " << o.signal << " (" << strsignal(o.signal) << "); ";
    if (!o.signal) s << "exit " << o.exitCode << "; ";
    s << "output \"" << Escaped(o.out) << "\"";
    return s.str();
}

void Report(const std::string& fault, const Outcome& o, const std::string& extra) {
    std::cout << "[fault] " << fault << "\n[saw]   " << Describe(o);
    if (!extra.empty()) std::cout << "; " << extra;
    std::cout << std::endl;
}

// The first line with an outcome caption decides, and -1 stands for no such line or a malformed
// one. "Succeeded. 69990 bytes have been written." loses its caption, then its 25-character tail,
// and leaves 69990.
std::int64_t ReportedCount(const Outcome& o) {
    for (const std::string& line : Lines(o.out)) {
        for (const char* caption : {"Succeeded. ", "Partial success. "}) {
            if (!StartsWith(line, caption)) continue;
            std::string rest = line.substr(std::strlen(caption));
            const std::string tail = " bytes have been written.";
            // Equal length is refused as well: the number would be empty, and std::stoll throws on
            // that.
            if (rest.size() <= tail.size() || rest.compare(rest.size() - tail.size(), tail.size(), tail) != 0)
                return -1;
            rest.resize(rest.size() - tail.size());
            if (rest.find_first_not_of("0123456789") != std::string::npos) return -1;
            return std::stoll(rest);
        }
    }
    return -1;
}

::testing::AssertionResult Truthful(const Outcome& o, const std::string& target, const std::string& slice) {
    auto fail = [&](const std::string& why) {
        return ::testing::AssertionFailure() << why << " (" << Describe(o) << ")";
    };
    if (o.timedOut) return fail("the command line hung");
    if (o.signal) return fail("the command line crashed");

    const bool exists = test::Exists(target);
    const std::string onDisk = exists ? ReadAllOrEmpty(target) : std::string();
    const std::vector<std::string> lines = Lines(o.out);
    const std::int64_t count = ReportedCount(o);
    // An empty target is a prefix of any slice, so a run that stopped before its first block
    // passes this test.
    auto isPrefix = [&] {
        return onDisk.size() <= slice.size() && slice.compare(0, onDisk.size(), onDisk) == 0;
    };

    // Each exit status promises a certain output and a certain state of the target, and both must
    // hold. Exit 0 allows exactly one line, so a run that also prints digests doesn't fit here.
    switch (o.exitCode) {
        case 0:
            if (lines.size() != 1 || !StartsWith(lines[0], "Succeeded. "))
                return fail("exit 0 without Succeeded.");
            if (count != static_cast<std::int64_t>(slice.size()))
                return fail("claims " + std::to_string(count) + " bytes, the slice has " +
                            std::to_string(slice.size()));
            if (onDisk != slice)
                return fail("claims success but the target holds " + std::to_string(onDisk.size()) +
                            " bytes that are not the slice");
            return ::testing::AssertionSuccess();
        case 1:
            // Whether a target may exist afterwards depends on the case; the caller checks it.
            if (lines.size() != 1 || !StartsWith(lines[0], "Problem. "))
                return fail("exit 1 without one Problem.");
            return ::testing::AssertionSuccess();
        case 2:
            if (lines.size() != 2 || !StartsWith(lines[0], "Error Error reading source file ") ||
                !StartsWith(lines[1], "Partial success. "))
                return fail("exit 2 without the Error notice followed by Partial success.");
            if (count != static_cast<std::int64_t>(onDisk.size()))
                return fail("claims " + std::to_string(count) + " bytes, the target holds " +
                            std::to_string(onDisk.size()));
            // The count already equals the size on disk here, so a full count means the run should
            // have ended with exit 0.
            if (count >= static_cast<std::int64_t>(slice.size()))
                return fail("partial, yet the whole slice is there");
            if (!isPrefix()) return fail("the target is not a prefix of the slice");
            return ::testing::AssertionSuccess();
        case 3:
            if (count >= 0) return fail("an error exit with an outcome notice");
            if (lines.size() != 1 ||
                !StartsWith(lines[0], TestingTheWindow() ? "error box: " : "sliverton-cli: "))
                return fail("exit 3 without one error line");
            // The target may be missing, but if it exists it may hold only leading bytes of the
            // slice.
            if (exists && !isPrefix()) return fail("the target is not a prefix of the slice");
            return ::testing::AssertionSuccess();
        default:
            return fail("unexpected exit status");
    }
}

// Take the snapshot after the test's last deliberate write to the file. The body uses path_
// because path has been moved from.
Untouched::Untouched(std::string path) : path_(std::move(path)) {
    bytes_ = test::ReadFile(path_);
    if (::stat(path_.c_str(), &st_) != 0) throw std::runtime_error("cannot stat " + path_);
}

::testing::AssertionResult Untouched::Check() const {
    struct stat now {};
    if (::stat(path_.c_str(), &now) != 0) return ::testing::AssertionFailure() << path_ << " is gone";
    // Catches a file swapped for a copy with the same content, which the byte comparison at the
    // end would accept.
    if (now.st_ino != st_.st_ino || now.st_dev != st_.st_dev)
        return ::testing::AssertionFailure() << path_ << " was replaced by another file";
    if (now.st_size != st_.st_size)
        return ::testing::AssertionFailure()
               << path_ << " changed size from " << st_.st_size << " to " << now.st_size;
    // Catches a rewrite with identical bytes.
    if (now.st_mtim.tv_sec != st_.st_mtim.tv_sec || now.st_mtim.tv_nsec != st_.st_mtim.tv_nsec)
        return ::testing::AssertionFailure() << path_ << " was modified (mtime moved)";
    if (ReadAllOrEmpty(path_) != bytes_) return ::testing::AssertionFailure() << path_ << " bytes changed";
    return ::testing::AssertionSuccess();
}

std::string DropToNobody() {
    if (::geteuid() != 0) return "";
    // The order matters: once the user ID is gone, the process may no longer change its groups.
    // Setting the real, effective and saved IDs together leaves no way back to root, so call this
    // in a child.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
        return std::string("cannot drop to nobody: ") + std::strerror(errno);
    return "";
}

std::string ReadOnlyBindMount(const std::string& folder) {
    // The "SKIP " prefix passes through InChild unchanged and lets the caller tell a machine that
    // can't do this from a failed test.
    if (::unshare(CLONE_NEWNS) != 0) return std::string("SKIP unshare: ") + std::strerror(errno);
    // Private propagation comes first, or the mounts could show up outside the namespace. The
    // folder is then bound onto itself to become a mount point, and only a separate remount makes
    // it read-only, since a plain bind ignores that flag. The mounts vanish with the last process
    // in the namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return std::string("SKIP mount: ") + std::strerror(errno);
    return "";
}

// Runs body only if setup returns an empty string. Failed gtest assertions in the child are lost
// to the parent, so both functions must report through the string they return.
std::string InChild(const std::function<std::string()>& setup, const std::function<std::string()>& body) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return "pipe failed";
    // Text still buffered here would be copied into the child and printed a second time by its
    // next flush.
    std::cout.flush();
    pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(p[0]);
        std::string r = setup();
        if (r.empty()) {
            try {
                r = body();
            } catch (const std::exception& e) {
                r = std::string("unexpected exception: ") + e.what();
            }
        }
        std::size_t done = 0;
        // A pipe may take only part of a long result at a time.
        while (done < r.size()) {
            ssize_t n = ::write(p[1], r.data() + done, r.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(p[1]);
    std::string r;
    char buf[4096];
    ssize_t n;
    // Reads to the end before waiting for the child, which could otherwise block on a full pipe
    // forever. The end arrives only because the parent has closed its own write end.
    while ((n = ::read(p[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) r.append(buf, static_cast<std::size_t>(n));
    ::close(p[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Without this, a child that crashed before writing would return an empty string and pass for
    // a success.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) r += " (the child did not end cleanly)";
    return r;
}

std::string OpenForNobody(const std::string& folder) {
    if (::chmod(folder.c_str(), 0755) != 0) return "cannot open up " + folder;
    if (::geteuid() != 0) return "";
    // The mode of the folder isn't enough, as a parent directory may shut nobody out. Both paths
    // go in as $1 and $2, so they need no shell quoting.
    Outcome o =
        RunProgram(AsNobody({"sh", "-c", "test -x \"$1\" && test -x \"$2\"", "sh", folder, ProgramPath()}));
    if (o.exitCode != 0)
        return "user nobody cannot reach " + folder + " or run " + ProgramPath() + ": " + Describe(o);
    return "";
}

std::string Listing(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        ::closedir(d);
    }
    // readdir promises no order, so sorting makes two listings comparable. A folder that can't be
    // opened gives the same empty string as an empty one.
    std::sort(names.begin(), names.end());
    std::string s;
    for (const std::string& n : names) s += n + " ";
    return s;
}

}  // namespace sliverton::faults
