// The one fake of the file services: real files, with the command line, the
// executable's path and the current folder a test chooses, and files that
// fail, fall short or hide the fast path where a test says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/platform.h"

namespace sliverton::test {

class FakeFiles : public SystemFileServices {
public:
    // The command line after the program's name (a test program's own never
    // reaches the code under test); the executable and the current folder
    // when set, else the process's own.
    std::vector<std::string> args;
    std::optional<std::string> exePath;
    std::optional<std::string> currentDir;

    // Faults of the files handed out.
    int failReadOnCall = 0;          // each opened file fails its n-th read (1-based); 0: never
    std::int64_t badByte = -1;       // as a bad sector: a read of a stretch holding it fails, a
                                     // transfer moves the bytes before it and stops short
    std::size_t writeCap = 0;        // a write takes at most this many bytes; 0: all
    bool fastPath = true;            // false: no transfers and no holes, only the block loop
    bool buffered = false;           // transfers go through a buffer with the files' own reads and
                                     // writes, as between file systems, faults and all
    std::int64_t failWriteAt = -1;   // a write reaching this byte of the target puts the bytes
                                     // before it, then fails with ENOSPC; -1: never
    bool failSync = false;           // the medium reports a lost write when the target is synced
    std::optional<TargetRoom> room;  // what the target's file system tells; unset: the system's own
    bool roomUnknown = false;        // the file system can't tell

    // What the copy asked of them.
    int reads = 0;
    int transfers = 0;
    int closed = 0;  // files closed, by Close or by their end

    static FakeFiles WithArguments(std::vector<std::string> a) {
        FakeFiles f;
        f.args = std::move(a);
        return f;
    }
    static FakeFiles WithExecutable(std::string path) {
        FakeFiles f;
        f.exePath = std::move(path);
        return f;
    }
    static FakeFiles WithCurrentDirectory(std::string dir) {
        FakeFiles f;
        f.currentDir = std::move(dir);
        return f;
    }

    std::unique_ptr<File> OpenRead(const std::string& name) override;
    CreateResult CreateWrite(const std::string& name, const File* source,
                             std::unique_ptr<File>& out) override;
    std::optional<TargetRoom> RoomFor(const std::string& name, const File& source) override;
    ResumeOpen OpenToResume(const std::string& name, const File* source, std::unique_ptr<File>& out,
                            std::int64_t& size) override;
    std::vector<std::string> Arguments() override { return args; }
    std::string ExecutablePath() override {
        return exePath ? *exePath : SystemFileServices::ExecutablePath();
    }
    std::string CurrentDirectory() override {
        return currentDir ? *currentDir : SystemFileServices::CurrentDirectory();
    }

private:
    class Wrapped;
};

}  // namespace sliverton::test
