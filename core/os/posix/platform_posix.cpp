// The platform services on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <limits>

#include "os/errors.h"
#include "os/path_parts.h"
#include "os/platform.h"
#include "os/posix/file_identity.h"
#include "os/posix/link_owner.h"
#include "os/unique_fd.h"

namespace sliverton {

namespace {

// What copy_file_range answers when it can't serve this pair of files at all,
// as opposed to a failure of the data itself: EXDEV for files on two file
// systems (before Linux 5.3, and since 5.12 where they are not of one type
// that copies across), EOPNOTSUPP from a file system without it (the same
// kernels), ENOSYS before Linux 4.5, EINVAL for a file that is not regular
// (a FIFO), EBADF for a target opened to append, EPERM for an
// immutable one, ETXTBSY for an active swap file.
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

// What a target that can take no more answers a write.
bool IsTargetFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// What ftruncate answers where the file system can't grow a file without
// writing its bytes: ENOSYS from a FUSE file system without a truncate
// handler (libfuse's answer for any call it lacks), EOPNOTSUPP or EPERM from
// one that refuses to change sizes; the fault suite injects each.
bool CannotGrow(int err) { return err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP || err == EPERM; }

// Write-back is kept going while writing (kWriteBackSpan, kWriteBackInFlight):
// little waits in memory, so the progress follows the medium and the final
// flush is short even on a slow stick (10 MiB at 20 MB/s is half a second). A
// wait is for one span at a time, so the window is held up no longer than the
// medium takes to write one.
constexpr off_t kSpan = kWriteBackSpan;
constexpr off_t kInFlight = kWriteBackInFlight;

class PosixFile : public File {
public:
    PosixFile(UniqueFd fd, std::string name, mode_t mode)
        : fd_(std::move(fd)),
          name_(std::move(name)),
          regular_(S_ISREG(mode)),
          onMedium_(S_ISREG(mode) || S_ISBLK(mode)),
          writingBack_(onMedium_),
          awaitWriter_(S_ISFIFO(mode)) {}

    void Seek(std::int64_t offset) override {
        beyondLimit_ = false;
        Restart(offset);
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
        if (awaitWriter_ && !AwaitWriter()) return false;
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
                throw WriteError(OsErrorText("write to", name_, errno), done);
            }
            if (n == 0) throw WriteError(OsErrorText("write to", name_, EIO), done);
            done += static_cast<std::size_t>(n);
        }
        Wrote(done);
        return done;
    }

    // Only between regular files: a cut-back target must be truncatable, and a
    // short read from a pipe or a device is no end of file.
    std::optional<std::size_t> Transfer(File& target, std::size_t count) override {
        auto* out = dynamic_cast<PosixFile*>(&target);
        if (!out || out == this || !regular_ || !out->regular_ || !fd_ || !out->fd_) return std::nullopt;
        if (beyondLimit_) return 0;
        const std::size_t done = CopyInKernel(*out, count);
        // Stopped early by the end or a bad stretch, or all of it moved.
        if (copyRangeWorks_ || done == count) return done;
        if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kTransferBuffer);
        return done + CopyThroughBuffer(*this, *out, buffer_.get(), kTransferBuffer, count - done);
    }

    // copy_file_range takes a whole chunk in one call; reads and writes go
    // through the buffer.
    std::size_t TransferStep() const override {
        return copyRangeWorks_ ? std::numeric_limits<std::size_t>::max() : kTransferBuffer;
    }

    void Truncate(std::int64_t size) override {
        beyondLimit_ = false;
        Restart(size);
        if (::ftruncate(fd_.Get(), static_cast<off_t>(size)) != 0 ||
            ::lseek(fd_.Get(), static_cast<off_t>(size), SEEK_SET) < 0)
            throw IoError(OsErrorText("truncate", name_, errno));
    }

    std::optional<std::int64_t> DataFrom(std::int64_t offset) override { return Find(offset, SEEK_DATA); }

    std::optional<std::int64_t> HoleFrom(std::int64_t offset) override { return Find(offset, SEEK_HOLE); }

    bool Extend(std::int64_t size) override {
        if (!regular_ || !fd_ || !growWorks_) return false;
        if (::ftruncate(fd_.Get(), static_cast<off_t>(size)) != 0) {
            // The hole's zeros are then written, as on a file system without holes.
            if (CannotGrow(errno)) {
                growWorks_ = false;
                return false;
            }
            throw IoError(OsErrorText("extend", name_, errno));
        }
        if (::lseek(fd_.Get(), static_cast<off_t>(size), SEEK_SET) < 0)
            throw IoError(OsErrorText("extend", name_, errno));
        Restart(size);
        return true;
    }

    void Sync() override {
        if (!onMedium_ || !fd_) return;
        if (::fdatasync(fd_.Get()) == 0) return;
        // A file that can't be synchronised has nothing waiting: fdatasync
        // answers EINVAL or EROFS for a special file (a character device such
        // as /dev/null, a FIFO), whatever the file system.
        if (errno == EINVAL || errno == EROFS) return;
        throw IoError(OsErrorText("write to", name_, errno));
    }

    // Only the pages already on the medium go; a file system that keeps the
    // rest (tmpfs) keeps all of it.
    void DropCache() override {
        if (fd_) ::posix_fadvise(fd_.Get(), 0, 0, POSIX_FADV_DONTNEED);
    }

    void Close() override {
        if (!fd_.Close()) throw IoError(OsErrorText("close", name_, errno));
    }

    const std::string& Name() const override { return name_; }

    // A disk's length is where it ends; the position is kept.
    std::optional<std::int64_t> Size() override {
        struct stat st;
        if (!fd_ || ::fstat(fd_.Get(), &st) != 0) return std::nullopt;
        if (S_ISREG(st.st_mode)) return static_cast<std::int64_t>(st.st_size);
        if (!S_ISBLK(st.st_mode)) return std::nullopt;
        const off_t here = ::lseek(fd_.Get(), 0, SEEK_CUR);
        const off_t end = here < 0 ? -1 : ::lseek(fd_.Get(), 0, SEEK_END);
        if (here >= 0 && ::lseek(fd_.Get(), here, SEEK_SET) < 0)
            throw IoError(OsErrorText("position in", name_, errno));
        if (end < 0) return std::nullopt;
        return static_cast<std::int64_t>(end);
    }

    int fd() const { return fd_.Get(); }

private:
    // A FIFO opened without waiting for its writer reads as ended until one
    // comes. Waits, as cat and dd do, until the writer has written or come
    // and gone: the kernel holds back the hang-up of a reader that has seen
    // no writer yet.
    bool AwaitWriter() {
        pollfd p{fd_.Get(), POLLIN, 0};
        while (::poll(&p, 1, -1) < 0)
            if (errno != EINTR) return false;
        awaitWriter_ = false;
        return true;
    }

    // Transfer through copy_file_range, for as long as the kernel serves this
    // pair of files (copyRangeWorks_ says when it stopped doing so).
    std::size_t CopyInKernel(PosixFile& out, std::size_t count) {
        std::size_t done = 0;
        while (done < count && copyRangeWorks_) {
            // The kernel moves the data between the page caches (or shares
            // extents) without it passing through us.
            const std::size_t ask = count - done;
            ssize_t n = ::copy_file_range(fd_.Get(), nullptr, out.fd_.Get(), nullptr, ask, 0);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                out.Wrote(static_cast<std::size_t>(n));
                // Short means the end of the file or a bad stretch ahead: asking
                // again would read a failing region once more before the block
                // that reports it reads it again.
                if (static_cast<std::size_t>(n) < ask) return done;
            } else if (n == 0) {
                // The end of the source, or a file whose size the kernel
                // reports as 0 though it has bytes (procfs, sysfs: Linux 5.3 to
                // 5.11 copied such files across file systems as empty). Either
                // way the block loop's read decides.
                return done;
            } else if (errno != EINTR) {
                // A target that can take no more is the target's failure; an
                // I/O error could be either side's, and the block that follows
                // finds out which.
                if (IsTargetFull(errno)) throw WriteError(OsErrorText("write to", out.name_, errno), done);
                if (!IsRefusal(errno)) return done;
                copyRangeWorks_ = false;
            }
        }
        return done;
    }

    // Counts bytes written at the file's position and keeps the write-back
    // going, see kSpan. A failure the medium reports on the way is a failed
    // write.
    void Wrote(std::size_t n) {
        if (!writingBack_) return;
        unstarted_ += static_cast<off_t>(n);
        if (unstarted_ < kSpan) return;
        unstarted_ = 0;
        const off_t here = ::lseek(fd_.Get(), 0, SEEK_CUR);
        if (here < 0) {
            writingBack_ = false;
            return;
        }
        // The new span is queued before an old one is waited for, so the
        // device always has some to write.
        if (here > spanFrom_ &&
            ::sync_file_range(fd_.Get(), spanFrom_, here - spanFrom_, SYNC_FILE_RANGE_WRITE) != 0)
            return StopWritingBack(errno);
        spanFrom_ = here;
        const off_t settled = here - kInFlight;
        if (settled > waitedTo_ && ::sync_file_range(fd_.Get(), waitedTo_, settled - waitedTo_,
                                                     SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                                         SYNC_FILE_RANGE_WAIT_AFTER) != 0)
            return StopWritingBack(errno);
        waitedTo_ = std::max(waitedTo_, settled);
    }

    // Write-back goes on from a new position (after a hole, or cut back); what
    // was queued before is still waited for, at a later span or by Sync.
    void Restart(std::int64_t at) {
        spanFrom_ = static_cast<off_t>(at);
        waitedTo_ = std::min(waitedTo_, spanFrom_);
        unstarted_ = 0;
    }

    // sync_file_range refused: a file it doesn't serve is left to Sync (ESPIPE
    // for anything but a regular file or a disk, ENOSYS from a kernel without
    // the call, EINVAL, which it answers only for arguments, never for the
    // data), a failure of the data is the target's.
    void StopWritingBack(int err) {
        if (err == EINVAL || err == ESPIPE || err == ENOSYS) {
            writingBack_ = false;
            return;
        }
        throw IoError(OsErrorText("write to", name_, err));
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
    bool onMedium_;             // a regular file or a disk: written bytes wait in the page cache
    bool writingBack_;          // write-back is kept going while writing, see Wrote
    bool awaitWriter_;          // a FIFO whose first read waits for a writer
    bool growWorks_ = true;     // Extend can make holes here
    off_t spanFrom_ = 0;        // the span being written starts here
    off_t unstarted_ = 0;       // bytes written since
    off_t waitedTo_ = 0;        // everything before this is on its way to the medium
    bool beyondLimit_ = false;  // positioned where no byte can ever be
    bool copyRangeWorks_ = true;
    bool holesWork_ = true;
    bool holesChecked_ = false;
    std::unique_ptr<char[]> buffer_;
};

}  // namespace

SystemFileServices::SystemFileServices(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) args_.emplace_back(argv[i]);
}

std::unique_ptr<File> SystemFileServices::OpenRead(const std::string& name) {
    if (name.empty()) return nullptr;
    // Non-blocking only for the open itself, so a FIFO without a writer can't hang us.
    UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return nullptr;
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
    return std::make_unique<PosixFile>(std::move(fd), name, st.st_mode);
}

namespace {

// Opens through the link judged as `link`, which must still be there leading
// to the file opened: one swapped for another's and back meanwhile would have
// led elsewhere.
CreateResult OpenThroughLink(const std::string& name, const struct stat& link, int flags, UniqueFd& fd) {
    if (!LinkChosenByUser(name, link)) return CreateResult::ForeignLink;
    fd.Reset(::open(name.c_str(), flags));
    if (!fd) return errno == ENOENT ? CreateResult::DanglingLink : CreateResult::Failed;
    struct stat now, led, opened;
    if (::lstat(name.c_str(), &now) == 0 && SameFile(now, link) && now.st_uid == link.st_uid &&
        ::stat(name.c_str(), &led) == 0 && ::fstat(fd.Get(), &opened) == 0 && SameFile(led, opened))
        return CreateResult::Created;
    fd.Reset();
    return CreateResult::ForeignLink;
}

// Opens the target for writing, following a symbolic link only where the user
// running chose it (LinkChosenByUser). A link that leads nowhere would create
// a file where its maker chose; that is refused for every link, as cp does.
// `access` O_RDWR and no O_CREAT opens a target that must exist, to go on in.
CreateResult OpenTarget(const std::string& name, UniqueFd& fd, int access = O_WRONLY, int create = O_CREAT) {
    const int flags = access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // A name that becomes a link between the look and the open is looked at again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat link;
        if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return OpenThroughLink(name, link, flags, fd);
        fd.Reset(::open(name.c_str(), flags | create | O_NOFOLLOW, 0666));
        if (fd || errno != ELOOP) return fd ? CreateResult::Created : CreateResult::Failed;
    }
    return CreateResult::Failed;
}

}  // namespace

CreateResult SystemFileServices::CreateWrite(const std::string& name, const File* source,
                                             std::unique_ptr<File>& out) {
    out.reset();
    if (name.empty()) return CreateResult::Failed;
    // Opened without O_TRUNC: the file is emptied only once it is known not to
    // be the source, so no spelling of the source's name can wipe it.
    UniqueFd fd;
    if (const CreateResult opened = OpenTarget(name, fd); opened != CreateResult::Created) return opened;
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) return CreateResult::Failed;
    if (auto* src = dynamic_cast<const PosixFile*>(source)) {
        struct stat sst;
        if (::fstat(src->fd(), &sst) == 0 && SameFile(sst, st)) return CreateResult::SameFile;
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd.Get(), 0) != 0) return CreateResult::Failed;
    out = std::make_unique<PosixFile>(std::move(fd), name, st.st_mode);
    return CreateResult::Created;
}

ResumeOpen SystemFileServices::OpenToResume(const std::string& name, const File* source,
                                            std::unique_ptr<File>& out, std::int64_t& size) {
    out.reset();
    size = 0;
    if (name.empty()) return ResumeOpen::Failed;
    struct stat named;
    if (::lstat(name.c_str(), &named) != 0) return errno == ENOENT ? ResumeOpen::Missing : ResumeOpen::Failed;
    // Links as for any target: one the user did not choose, or that leads
    // nowhere, is left to CreateWrite, which refuses it and says why.
    UniqueFd fd;
    switch (OpenTarget(name, fd, O_RDWR, 0)) {
        case CreateResult::Created:
            break;
        case CreateResult::ForeignLink:
        case CreateResult::DanglingLink:
            return ResumeOpen::Missing;
        default:
            return errno == EISDIR || errno == ENXIO ? ResumeOpen::NotAFile : ResumeOpen::Failed;
    }
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) return ResumeOpen::Failed;
    if (!S_ISREG(st.st_mode)) return ResumeOpen::NotAFile;
    if (auto* src = dynamic_cast<const PosixFile*>(source)) {
        struct stat sst;
        if (::fstat(src->fd(), &sst) == 0 && SameFile(sst, st)) return ResumeOpen::SameFile;
    }
    size = static_cast<std::int64_t>(st.st_size);
    out = std::make_unique<PosixFile>(std::move(fd), name, st.st_mode);
    return ResumeOpen::Opened;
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

FindData SystemFileServices::FindFirst(const std::string& name) {
    FindData d;
    struct stat st;
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return d;
    d.found = true;
    d.isDirectory = S_ISDIR(st.st_mode);
    d.size = S_ISBLK(st.st_mode) ? BlockDeviceSize(name) : static_cast<std::uint64_t>(st.st_size);
    return d;
}

namespace {

// statfs's f_type of the file systems whose files' room differs from the
// usual (linux/magic.h has them all, but is no header every libc carries).
constexpr unsigned long kFatMagic = 0x4d44;  // vfat and msdos alike
constexpr unsigned long kExfatMagic = 0x2011bab0;
constexpr unsigned long kBtrfsMagic = 0x9123683e;
constexpr unsigned long kXfsMagic = 0x58465342;
constexpr unsigned long kBcachefsMagic = 0xca451a4e;
constexpr unsigned long kOcfs2Magic = 0x7461636f;

// A FAT's kind follows from its count of clusters, which its statfs gives
// as the count of blocks.
std::string FatName(const struct statfs& fs) {
    if (fs.f_blocks < 4085) return "FAT12";
    if (fs.f_blocks < 65525) return "FAT16";
    return "FAT32";
}

// From the type alone: pathconf(_PC_FILESIZEBITS) is no help, as the C
// library answers 32 for every type it doesn't list (tmpfs among them, whose
// files can be far larger than 2 GiB).
void DescribeFileSystem(const struct statfs& fs, TargetRoom& room) {
    switch (static_cast<unsigned long>(fs.f_type)) {
        case kFatMagic:
            room.fileSystem = FatName(fs);
            room.largestFile = 0xFFFFFFFFu;
            room.keepsHoles = false;
            break;
        case kExfatMagic:
            room.fileSystem = "exFAT";
            room.keepsHoles = false;
            break;
        case kBtrfsMagic:
        case kXfsMagic:
        case kBcachefsMagic:
        case kOcfs2Magic:
            // Whether this one shares extents is known only by trying: taken
            // as sharing, so that no copy that would fit is refused.
            room.sharesExtents = true;
            break;
        default:
            break;
    }
}

// What this process may write: root may use the blocks kept back for it.
// Unknown where the file system counts no blocks at all (a tmpfs without a
// size, some FUSE file systems).
std::optional<std::uint64_t> FreeBytes(const struct statvfs& vfs) {
    if (vfs.f_blocks == 0 || vfs.f_frsize == 0) return std::nullopt;
    const std::uint64_t blocks = ::geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
    if (blocks > std::numeric_limits<std::uint64_t>::max() / vfs.f_frsize)
        return std::numeric_limits<std::uint64_t>::max();
    return blocks * vfs.f_frsize;
}

// What a replaced file gives back: st_blocks counts 512-byte units whatever
// the file system's blocks are.
std::uint64_t AllocatedBytes(const struct stat& st) {
    const auto units = static_cast<std::uint64_t>(std::max<blkcnt_t>(st.st_blocks, 0));
    if (units > std::numeric_limits<std::uint64_t>::max() / 512u)
        return std::numeric_limits<std::uint64_t>::max();
    return units * 512u;
}

// The file behind `st` is the source, or the source can't be told apart.
bool IsTheSource(const PosixFile& source, const struct stat& st) {
    struct stat own;
    return ::fstat(source.fd(), &own) != 0 || SameFile(own, st);
}

// Where the room for `name` is asked, its status put in `st`: the file it
// replaces, wherever a link leads, or the folder a new file is made in.
// Nothing where the creation refuses the name itself (another user's link,
// one that leads nowhere, no regular file, the source).
std::optional<std::string> PlaceOfTarget(const std::string& name, const PosixFile* source, struct stat& st) {
    struct stat link;
    const bool isLink = ::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    if (isLink && !LinkChosenByUser(name, link)) return std::nullopt;
    if (::stat(name.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || (source && IsTheSource(*source, st))) return std::nullopt;
        return name;
    }
    if (errno != ENOENT || isLink) return std::nullopt;
    std::string folder = FolderOf(name);
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    return folder;
}

}  // namespace

std::optional<TargetRoom> SystemFileServices::RoomFor(const std::string& name, const File& source) {
    if (name.empty()) return std::nullopt;
    const auto* src = dynamic_cast<const PosixFile*>(&source);
    struct stat st;
    const std::optional<std::string> where = PlaceOfTarget(name, src, st);
    struct statfs fs;
    struct statvfs vfs;
    if (!where || ::statfs(where->c_str(), &fs) != 0 || ::statvfs(where->c_str(), &vfs) != 0)
        return std::nullopt;
    TargetRoom room;
    if (S_ISREG(st.st_mode)) room.givenBack = AllocatedBytes(st);
    DescribeFileSystem(fs, room);
    room.freeBytes = FreeBytes(vfs);
    struct stat own;
    room.sharesExtents =
        room.sharesExtents && src && ::fstat(src->fd(), &own) == 0 && own.st_dev == st.st_dev;
    return room;
}

std::string SystemFileServices::CurrentDirectory() {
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

std::string SystemFileServices::ExecutablePath() {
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

std::vector<std::string> SystemFileServices::Arguments() { return args_; }

// Any name the system opens is a file's here.
std::int64_t SectorSizeOf(const std::string& name) {
    const UniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st;
    int size = 0;
#ifdef BLKSSZGET
    if (fd && ::fstat(fd.Get(), &st) == 0 && S_ISBLK(st.st_mode) &&
        ::ioctl(fd.Get(), BLKSSZGET, &size) == 0 && size >= 512 && size <= (1 << 16))
        return size;
#endif
    return 512;
}

NameKind KindOf(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? NameKind::NotFound : NameKind::Unknown;
    if (S_ISREG(st.st_mode)) return NameKind::Regular;
    if (S_ISDIR(st.st_mode)) return NameKind::Directory;
    if (S_ISFIFO(st.st_mode)) return NameKind::Fifo;
    if (S_ISCHR(st.st_mode)) return NameKind::Character;
    if (S_ISBLK(st.st_mode)) return NameKind::Block;
    if (S_ISSOCK(st.st_mode)) return NameKind::Socket;
    return NameKind::Other;
}

std::string SystemFileServices::RefusedName(const std::string& name) {
    return FileServices::RefusedName(name);
}

std::unique_ptr<File> OpenStandardStream(bool output) {
    UniqueFd fd(::fcntl(output ? STDOUT_FILENO : STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
    struct stat st;
    // A folder as input is refused as a folder named as the source is.
    if (!fd || ::fstat(fd.Get(), &st) != 0 || (!output && S_ISDIR(st.st_mode))) return nullptr;
    return std::make_unique<PosixFile>(std::move(fd), output ? "standard output" : "standard input",
                                       st.st_mode);
}

CreateResult CreateNewFile(const std::string& name, std::unique_ptr<File>& out) {
    out.reset();
    if (name.empty()) return CreateResult::Failed;
    UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd) return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) return CreateResult::Failed;
    out = std::make_unique<PosixFile>(std::move(fd), name, st.st_mode);
    return CreateResult::Created;
}

// The kernel's tick counter, read without a system call.
std::chrono::nanoseconds CoarseMonotonicNow() {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace sliverton
