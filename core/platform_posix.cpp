// The platform services on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <limits>

#include "errors.h"
#include "platform.h"
#include "unique_fd.h"

namespace sliverton {

namespace {

// Large enough that the syscalls vanish next to the copying, small enough to
// keep the process lean (under 4 MiB in all). A medium slow on every call is
// served one buffer per transfer, see TransferStep.
constexpr std::size_t kTransferBuffer = 512 << 10;

// What copy_file_range answers when it can't serve this pair of files at all
// (another file system, a kernel or file system without it), as opposed to a
// failure of the data itself.
bool IsRefusal(int err) {
    switch (err) {
        case EXDEV:
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
        case ENOTSUP:
#endif
        case EBADF:
        case EPERM:
        case ETXTBSY:
            return true;
        default:
            return false;
    }
}

class PosixFile : public File {
public:
    PosixFile(UniqueFd fd, std::string name, bool regular)
        : fd_(std::move(fd)), name_(std::move(name)), regular_(regular) {}

    void Seek(std::int64_t offset) override {
        beyondLimit_ = false;
        if (::lseek(fd_.Get(), static_cast<off_t>(offset), SEEK_SET) >= 0) return;
        const int err = errno;
        // A file system refuses positions past the largest file it can hold
        // (16 TiB on ext4), a disk those past its end. Nothing can be read
        // there, so for a file or a disk that is simply beyond the end: reads
        // deliver nothing.
        struct stat st;
        if (err == EINVAL && offset >= 0 && ::fstat(fd_.Get(), &st) == 0 &&
            (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
            const off_t end = ::lseek(fd_.Get(), 0, SEEK_END);
            if (end >= 0 && offset >= end) {
                beyondLimit_ = true;
                return;
            }
        }
        throw IoError(OsErrorText("position in", name_, err));
    }

    bool Read(void* buffer, std::size_t count, std::size_t& got) override {
        got = 0;
        if (beyondLimit_) return true;
        for (;;) {
            ssize_t n = ::read(fd_.Get(), buffer, count);
            if (n >= 0) {
                got = static_cast<std::size_t>(n);
                return true;
            }
            if (errno != EINTR) return false;
        }
    }

    // A short write from the OS is not the end: the rest is written until all
    // of it is out or the OS reports why it can't take more.
    std::size_t Write(const void* buffer, std::size_t count) override {
        const char* p = static_cast<const char*>(buffer);
        std::size_t done = 0;
        while (done < count) {
            ssize_t n = ::write(fd_.Get(), p + done, count - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw IoError(OsErrorText("write to", name_, errno));
            }
            if (n == 0) throw IoError(OsErrorText("write to", name_, EIO));
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    // Only between regular files: a cut-back target must be truncatable, and a
    // short read from a pipe or a device is no end of file.
    std::optional<std::size_t> Transfer(File& target, std::size_t count) override {
        auto* out = dynamic_cast<PosixFile*>(&target);
        if (!out || out == this || !regular_ || !out->regular_ || !fd_ || !out->fd_) return std::nullopt;
        if (beyondLimit_) return 0;
        std::size_t done = 0;
        while (done < count && copyRangeWorks_) {
            // The kernel moves the data between the page caches (or shares
            // extents) without it passing through us.
            const std::size_t ask = count - done;
            ssize_t n = ::copy_file_range(fd_.Get(), nullptr, out->fd_.Get(), nullptr, ask, 0);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                // Short means the end of the file or a bad stretch ahead: asking
                // again would read a failing region once more before the block
                // that reports it reads it again.
                if (static_cast<std::size_t>(n) < ask) return done;
            } else if (n == 0) {
                return done;
            } else if (errno != EINTR) {
                if (!IsRefusal(errno)) return done;
                copyRangeWorks_ = false;
            }
        }
        return done + CopyThroughBuffer(*out, count - done);
    }

    // copy_file_range takes a whole chunk in one call; reads and writes go
    // through the buffer.
    std::size_t TransferStep() const override {
        return copyRangeWorks_ ? std::numeric_limits<std::size_t>::max() : kTransferBuffer;
    }

    void Truncate(std::int64_t size) override {
        beyondLimit_ = false;
        if (::ftruncate(fd_.Get(), static_cast<off_t>(size)) != 0 ||
            ::lseek(fd_.Get(), static_cast<off_t>(size), SEEK_SET) < 0)
            throw IoError(OsErrorText("truncate", name_, errno));
    }

    std::optional<std::int64_t> DataFrom(std::int64_t offset) override { return Find(offset, SEEK_DATA); }

    std::optional<std::int64_t> HoleFrom(std::int64_t offset) override { return Find(offset, SEEK_HOLE); }

    bool Extend(std::int64_t size) override {
        if (!regular_ || !fd_) return false;
        if (::ftruncate(fd_.Get(), static_cast<off_t>(size)) != 0 ||
            ::lseek(fd_.Get(), static_cast<off_t>(size), SEEK_SET) < 0)
            throw IoError(OsErrorText("extend", name_, errno));
        return true;
    }

    void Close() override {
        if (!fd_.Close()) throw IoError(OsErrorText("close", name_, errno));
    }

    const std::string& Name() const override { return name_; }

    int fd() const { return fd_.Get(); }

private:
    // Read into one buffer and written straight from it, for files the kernel
    // won't copy between by itself.
    std::size_t CopyThroughBuffer(PosixFile& out, std::size_t count) {
        if (count == 0) return 0;
        if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kTransferBuffer);
        std::size_t done = 0;
        while (done < count) {
            const std::size_t ask = std::min(kTransferBuffer, count - done);
            const ssize_t got = ::read(fd_.Get(), buffer_.get(), ask);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return done;
            std::size_t put = 0;
            while (put < static_cast<std::size_t>(got)) {
                const ssize_t n =
                    ::write(out.fd_.Get(), buffer_.get() + put, static_cast<std::size_t>(got) - put);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return done + put;
                put += static_cast<std::size_t>(n);
            }
            done += put;
            if (static_cast<std::size_t>(got) < ask) return done;  // as above
        }
        return done;
    }

    // SEEK_DATA or SEEK_HOLE from `offset`, the position kept. Past the last
    // data (or the end) both answer the end of the file, never less than
    // `offset`. File systems without holes answer as if all were data; those
    // that refuse the question, files that aren't regular and files without
    // holes say nothing.
    std::optional<std::int64_t> Find(std::int64_t offset, int whence) {
        if (!regular_ || !fd_ || !holesWork_) return std::nullopt;
        if (!holesChecked_) {
            // A file with all of its bytes stored has no holes to find, and
            // on some file systems (tmpfs) finding the end of the data walks
            // every page of it.
            holesChecked_ = true;
            struct stat st;
            if (::fstat(fd_.Get(), &st) == 0 && static_cast<std::int64_t>(st.st_blocks) * 512 >= st.st_size) {
                holesWork_ = false;
                return std::nullopt;
            }
        }
        const off_t here = ::lseek(fd_.Get(), 0, SEEK_CUR);
        if (here < 0) return std::nullopt;
        off_t found = ::lseek(fd_.Get(), static_cast<off_t>(offset), whence);
        if (found < 0) {
            if (errno != ENXIO) {
                holesWork_ = false;
                return std::nullopt;
            }
            struct stat st;
            found = ::fstat(fd_.Get(), &st) == 0 ? st.st_size : static_cast<off_t>(offset);
        }
        if (::lseek(fd_.Get(), here, SEEK_SET) < 0) throw IoError(OsErrorText("position in", name_, errno));
        return std::max<std::int64_t>(found, offset);
    }

    UniqueFd fd_;  // closed quietly at the end if Close was not called
    std::string name_;
    bool regular_;
    bool beyondLimit_ = false;  // positioned where no byte can ever be
    bool copyRangeWorks_ = true;
    bool holesWork_ = true;
    bool holesChecked_ = false;
    std::unique_ptr<char[]> buffer_;
};

}  // namespace

PosixFileServices::PosixFileServices(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) args_.emplace_back(argv[i]);
}

std::unique_ptr<File> PosixFileServices::OpenRead(const std::string& name) {
    if (name.empty()) return nullptr;
    // Non-blocking only for the open itself, so a FIFO without a writer can't hang us.
    UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return nullptr;
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
    return std::make_unique<PosixFile>(std::move(fd), name, S_ISREG(st.st_mode));
}

CreateResult PosixFileServices::CreateWrite(const std::string& name, const File* source,
                                            std::unique_ptr<File>& out) {
    out.reset();
    if (name.empty()) return CreateResult::Failed;
    // Opened without O_TRUNC: the file is emptied only once it is known not to
    // be the source, so no spelling of the source's name can wipe it.
    UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (!fd) return CreateResult::Failed;
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) return CreateResult::Failed;
    if (auto* src = dynamic_cast<const PosixFile*>(source)) {
        struct stat sst;
        if (::fstat(src->fd(), &sst) == 0 && sst.st_dev == st.st_dev && sst.st_ino == st.st_ino)
            return CreateResult::SameFile;
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd.Get(), 0) != 0) return CreateResult::Failed;
    out = std::make_unique<PosixFile>(std::move(fd), name, S_ISREG(st.st_mode));
    return CreateResult::Created;
}

namespace {

// A disk or a partition has the size 0 for stat; where it ends is its size.
// Unknown (0) when it can't be opened.
std::uint64_t BlockDeviceSize(const std::string& name) {
    const UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return 0;
    const off_t end = ::lseek(fd.Get(), 0, SEEK_END);
    return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

}  // namespace

FindData PosixFileServices::FindFirst(const std::string& name) {
    FindData d;
    struct stat st;
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return d;
    d.found = true;
    d.isDirectory = S_ISDIR(st.st_mode);
    auto size = S_ISBLK(st.st_mode) ? BlockDeviceSize(name) : static_cast<std::uint64_t>(st.st_size);
    d.sizeHigh = static_cast<std::uint32_t>(size >> 32);
    d.sizeLow = static_cast<std::uint32_t>(size & 0xFFFFFFFFu);
    return d;
}

std::string PosixFileServices::CurrentDirectory() {
    std::string buf(PATH_MAX, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) {
            buf.resize(std::strlen(buf.c_str()));
            return buf;
        }
        if (errno != ERANGE) return std::string();
        buf.resize(buf.size() * 2);
    }
}

std::string PosixFileServices::ExecutablePath() {
    std::string buf(PATH_MAX, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return std::string();
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

std::vector<std::string> PosixFileServices::Arguments() { return args_; }

// The kernel's tick counter, read without a system call.
std::chrono::nanoseconds CoarseMonotonicNow() {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace sliverton
