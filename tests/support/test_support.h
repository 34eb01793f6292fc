// Shared helpers for the core and command-line tests: a temporary folder, file
// helpers and a host that records what the core tells it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/host.h"

namespace sliverton::test {

// A fresh folder under $TMPDIR, removed with everything in it afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
#ifdef _WIN32
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
#else
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
#endif

private:
    std::string path_;
};

// How the lines of a settings file the program creates end.
#ifdef _WIN32
inline constexpr const char* kNewFileLineBreak = "\r\n";
#else
inline constexpr const char* kNewFileLineBreak = "\n";
#endif

// Pseudo-random but reproducible bytes: byte i of any file made by MakeFile is
// PatternByte(i), so a slice can be checked without keeping a copy.
unsigned char PatternByte(std::uint64_t offset);
void WriteFile(const std::string& path, const std::string& contents);
void MakeFile(const std::string& path, std::uint64_t size);
// A sparse file of `size` bytes holding `data` at `offset`.
void MakeSparseFile(const std::string& path, std::uint64_t size, std::uint64_t offset,
                    const std::string& data);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
std::int64_t FileSize(const std::string& path);
// `text` with every "$T" replaced by `dir` (cases name files in a test's
// temporary folder that way).
std::string Expand(const std::string& text, const std::string& dir);

// PatternByte(from .. from+count-1) as a string.
std::string Pattern(std::uint64_t from, std::uint64_t count);

// How a child process ended and what it printed.
struct ProcessResult {
    int exitCode = -1;  // -1 when it did not exit normally
    int signal = 0;
    bool timedOut = false;  // killed at the time limit
    std::string out, err;   // with Streams::Merged, everything is in `out`
};

enum class Streams {
    Separate,  // standard output and standard error apart
    Merged,    // both into one pipe, so `out` keeps the order they were printed in
};

struct RunOptions {
    std::string workDir;  // empty: the test's own
    int timeoutSec = 120;
    Streams streams = Streams::Separate;
};

// Runs a program with arguments (no shell; a name without a slash is looked
// up in PATH), standard input from the null device, only the three standard
// streams open, in a process group of its own. A program still running at the
// time limit is killed with everything it started. (On Windows: lines end in
// LF here as on POSIX.)
ProcessResult RunProcess(const std::vector<std::string>& argv, const RunOptions& options = {});

struct RecordedNotice {
    std::string caption;
    std::string text;
    NoticeIcon icon;
    bool operator==(const RecordedNotice&) const = default;
};

class RecordingHost : public Host {
public:
    void Notice(NoticeKind kind, const std::string& caption, const std::string& text) override {
        notices.push_back({caption, text, IconOf(kind)});
        kinds.push_back(kind);
    }
    void ShowProgress() override { progressShown = true; }
    void Progress(int percent) override { progress.push_back(percent); }
    void EventPump() override {
        ++pumps;
        if (onPump) onPump();
    }
    // The flush's pumps depend on the machine, not on the slice: counted apart.
    void ServeWhileWaiting() override { ++waitingPumps; }
    bool ServesWhileWaiting() const override { return servesWhileWaiting; }

    std::vector<RecordedNotice> notices;
    std::vector<NoticeKind> kinds;  // beside each notice
    std::vector<int> progress;
    bool progressShown = false;
    long pumps = 0;
    long waitingPumps = 0;
    bool servesWhileWaiting = true;  // false: a front end without a window
    std::function<void()> onPump;
};

}  // namespace sliverton::test
