#include "os/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "os/errors.h"

namespace sliverton {

std::string OsErrorText(const std::string& what, const std::string& name, int err) {
    return "Cannot " + what + " " + name + ": " + std::strerror(err);
}

std::string FileServices::RefusedName(const std::string&) { return std::string(); }

std::optional<TargetRoom> FileServices::RoomFor(const std::string&, const File&) { return std::nullopt; }

std::optional<std::int64_t> File::Size() { return std::nullopt; }

ResumeOpen FileServices::OpenToResume(const std::string&, const File*, std::unique_ptr<File>& out,
                                      std::int64_t& size) {
    out.reset();
    size = 0;
    return ResumeOpen::Failed;
}

std::optional<std::size_t> File::Transfer(File&, std::size_t) { return std::nullopt; }

std::size_t File::TransferStep() const { return std::numeric_limits<std::size_t>::max(); }

void File::Truncate(std::int64_t) { throw IoError(OsErrorText("truncate", Name(), ENOTSUP)); }

std::optional<std::int64_t> File::DataFrom(std::int64_t) { return std::nullopt; }

std::optional<std::int64_t> File::HoleFrom(std::int64_t) { return std::nullopt; }

bool File::Extend(std::int64_t) { return false; }

void File::Keep(std::int64_t size) { Truncate(size); }

void File::Sync() {}

void File::DropCache() {}

void File::Expect(std::int64_t) {}

std::size_t CopyThroughBuffer(File& source, File& target, char* buffer, std::size_t size, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const std::size_t ask = std::min(size, count - done);
        std::size_t got = 0;
        if (!source.Read(buffer, ask, got) || got == 0) return done;
        // A refused write throws with the target holding the bytes before
        // it, and the source is read no further. One that took less without
        // a reason ends the transfer: the caller puts the source's position
        // back to where the target ends.
        std::size_t put = 0;
        try {
            put = target.Write(buffer, got);
        } catch (const WriteError& e) {
            throw WriteError(e.what(), done + e.written);
        }
        done += put;
        // A short read means the end of the file or a bad stretch ahead:
        // reading on would read a failing region once more before the block
        // that reports it reads it again.
        if (put < got || got < ask) return done;
    }
    return done;
}

}  // namespace sliverton
