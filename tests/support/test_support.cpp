/*
 * Gives the tests temporary folders, reproducible file contents, file queries and a way to run a
 * child process, with separate Windows and POSIX versions where the systems differ. File contents
 * come from a function of the offset, so any slice can be computed again for comparison. Helpers
 * that set something up throw when they fail, while the queries report a missing file in their
 * result. RunProcess collects output through files on Windows and through polled pipes on POSIX,
 * and fills the same result on both.
 */
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>

#include "os/win32/win32_support.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace sliverton::test {

#ifdef _WIN32

TempDir::TempDir() {
    std::random_device rd;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path p = base / ("sliverton-test-" + std::to_string(rd() % 100000000u));
        // False means that the name is already taken, so another number is tried; other errors
        // throw.
        if (std::filesystem::create_directory(p)) {
            path_ = p.string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

// The error code overloads keep a failed clean-up from throwing out of the destructor.
TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only files behind; clear the attribute so removal works.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(path_, ec);
}

#else

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/sliverton-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so path_ is taken from tmpl only
    // afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable so removal works.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator enters a folder only when it is incremented, so the mode is opened up in
        // time. Links are left out because chmod would follow them and change a folder elsewhere.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
}

#endif

// The low byte of the product alone would repeat every 256 bytes; folding in higher bits and the 2
// KiB block number breaks that up. Offset 0 gives 0x00 and offset 1 gives 0xDE.
unsigned char PatternByte(std::uint64_t offset) {
    std::uint64_t x = offset * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    return static_cast<unsigned char>(x ^ (offset >> 11));
}

// Equals the same slice of a MakeFile file: Pattern(4096, 3) is its bytes 4096, 4097 and 4098.
std::string Pattern(std::uint64_t from, std::uint64_t count) {
    std::string s(count, '\0');
    for (std::uint64_t i = 0; i < count; ++i) s[i] = static_cast<char>(PatternByte(from + i));
    return s;
}

void WriteFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // A failed open ends up here too, since writing to a stream that did not open leaves it
    // failed.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string Expand(const std::string& text, const std::string& dir) {
    std::string out = text;
    // The search goes on behind the inserted text, so a folder name that itself holds "$T" is not
    // expanded again and the loop ends.
    for (std::size_t at = out.find("$T"); at != std::string::npos; at = out.find("$T", at + dir.size()))
        out.replace(at, 2, dir);
    return out;
}

void MakeFile(const std::string& path, std::uint64_t size) { WriteFile(path, Pattern(0, size)); }

std::string ReadFile(const std::string& path) {
    // UTF-8, as every name inside the program (on Windows too).
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    // An empty file sets the fail bit of ss, not an error here: the result is the empty string.
    ss << in.rdbuf();
    return ss.str();
}

#ifdef _WIN32

// Setting the end of the file leaves a hole where the file system can keep
// one (under Wine: the Linux side's).
void MakeSparseFile(const std::string& path, std::uint64_t size, std::uint64_t offset,
                    const std::string& data) {
    // resize_file needs an existing file, so an empty one is made first.
    WriteFile(path, "");
    std::filesystem::resize_file(path, size);
    // Opening for input as well as output keeps the contents; output alone would cut the file back
    // to nothing.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!f) throw std::runtime_error("cannot fill " + path);
}

// The link itself is looked at, so a dangling link counts as existing.
bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(
        std::filesystem::symlink_status(std::filesystem::path(std::u8string(path.begin(), path.end())), ec));
}

// Follows links, and gives -1 when the size can't be had.
std::int64_t FileSize(const std::string& path) {
    std::error_code ec;
    const auto size =
        std::filesystem::file_size(std::filesystem::path(std::u8string(path.begin(), path.end())), ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

namespace {

// Arguments are UTF-8, as everywhere inside the program.
std::wstring Wide(const std::string& s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end())).wstring();
}

// One argument as CommandLineToArgvW and the C runtime split it again.
std::wstring Quote(const std::wstring& arg) {
    // An empty argument must be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there they are doubled and one more escapes
        // the quote, so \" becomes \\\". Before any other character they stay as they are.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Doubled because the closing quote follows; a single trailing backslash would escape it.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::string Slurp(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    // Text-mode output ends its lines with CR LF; compare lines as elsewhere.
    std::string text = ss.str(), out;
    // Only a CR directly before an LF is dropped; a lone CR stays in the text.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
    return out;
}

}  // namespace

// Standard output and error go to files, so nothing can block on a full pipe.
ProcessResult RunProcess(const std::vector<std::string>& argv, const RunOptions& options) {
    TempDir io;
    const std::wstring outPath = Wide(io / "out"), errPath = Wide(io / "err");
    // The child can use the three handles only if they are inheritable and CreateProcessW is told
    // to inherit.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    auto open = [&](const wchar_t* name, DWORD access, DWORD disposition) {
        return ::CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const bool merged = options.streams == Streams::Merged;
    win32::Handle in(open(L"NUL", GENERIC_READ, OPEN_EXISTING));
    win32::Handle out(open(outPath.c_str(), GENERIC_WRITE, CREATE_ALWAYS));
    win32::Handle err;
    if (!merged) err = win32::Handle(open(errPath.c_str(), GENERIC_WRITE, CREATE_ALWAYS));
    std::wstring commandLine;
    for (const std::string& a : argv) commandLine += (commandLine.empty() ? L"" : L" ") + Quote(Wide(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in.Get();
    si.hStdOutput = out.Get();
    // When merged, both streams share one handle and so one file position, which keeps the lines
    // in the order they were written.
    si.hStdError = merged ? out.Get() : err.Get();
    PROCESS_INFORMATION pi{};
    const std::wstring dir = Wide(options.workDir);
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    const BOOL started =
        ::CreateProcessW(Wide(argv[0]).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                         options.workDir.empty() ? nullptr : dir.c_str(), &si, &pi);
    // The child has its own copies by now; these are closed before a failed start throws.
    in.Reset();
    out.Reset();
    err.Reset();
    if (!started) throw std::runtime_error("cannot start " + argv[0]);
    const win32::Handle process(pi.hProcess), thread(pi.hThread);
    ProcessResult r;
    if (::WaitForSingleObject(process.Get(), static_cast<DWORD>(options.timeoutSec) * 1000) !=
        WAIT_OBJECT_0) {
        // exitCode stays -1 here. The second wait is needed because TerminateProcess returns
        // before the process is gone, and the output files are read next.
        r.timedOut = true;
        ::TerminateProcess(process.Get(), 1);
        ::WaitForSingleObject(process.Get(), INFINITE);
    } else {
        DWORD code = 0;
        ::GetExitCodeProcess(process.Get(), &code);
        r.exitCode = static_cast<int>(code);
    }
    r.out = Slurp(outPath);
    if (!merged) r.err = Slurp(errPath);
    return r;
}

#else

// ftruncate sets the length without writing data, so all but the stretch at `offset` can stay a
// hole. Data reaching past `size` makes the file longer.
void MakeSparseFile(const std::string& path, std::uint64_t size, std::uint64_t offset,
                    const std::string& data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
              ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)) ==
                  static_cast<ssize_t>(data.size());
    ::close(fd);
    // Checked after the close, so the descriptor is not leaked by the throw.
    if (!ok) throw std::runtime_error("cannot fill " + path);
}

// lstat does not follow links, so a dangling link counts as existing.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::int64_t FileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return st.st_size;
}

// The child wires up its streams and becomes the program; the parent polls the pipes until they
// end or time runs out, then collects the status. Reading both pipes in one loop keeps the child
// from blocking on one while the parent waits on the other.
ProcessResult RunProcess(const std::vector<std::string>& argv, const RunOptions& options) {
    const bool merged = options.streams == Streams::Merged;
    int outPipe[2], errPipe[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends out of the program; the copies dup2 makes on 0, 1 and 2
    // don't carry the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || (!merged && ::pipe2(errPipe, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Its own process group, so a time-out takes down a tracer and its tracee together.
        ::setpgid(0, 0);
        const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(devnull, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(merged ? outPipe[1] : errPipe[1], 2);
        ::close_range(3, ~0u, 0);  // the program under test sees only its three standard streams
        // The folder changes before execvp, so a relative program path counts from workDir. Status
        // 126 means the folder could not be entered, 127 that the program could not be started.
        // _exit leaves alone the parent's buffered output, which fork copied.
        if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0) ::_exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(outPipe[1]);
    // While the parent held a write end, its reads would never see the end of the pipe.
    if (!merged) ::close(errPipe[1]);

    ProcessResult r;
    // When merged, the second descriptor is -1, which poll skips.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    // Pipes not yet at their end. A pipe ends only when every process holding its write end has
    // closed it, including those the child started.
    int open = merged ? 1 : 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSec);
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // The negative pid signals the whole group. Parent and child both call setpgid, so the
            // group exists whichever of them runs first.
            r.timedOut = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        // On a time-out poll returns 0 with no events set, and the next round finds the deadline
        // passed.
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            // Waiting is impossible: end the child rather than spin or block.
            // The reason is taken first: the clean-up may change errno.
            const int err = errno;
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            throw std::runtime_error(std::string("poll failed: ") + std::strerror(err));
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive with data still in the pipe, so it is read like input until
            // read returns 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Only a time-out leaves pipes open here.
    for (const pollfd& p : fds)
        if (p.fd >= 0) ::close(p.fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal keeps exitCode at -1 and has the signal's number in `signal`.
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

#endif

}  // namespace sliverton::test
