// The file and system services the core takes from the OS, as one small
// interface, so tests can hand the core a fake that fails where real files
// can't.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sliverton {

#ifdef _WIN32
// The path separator of this platform, every character the system takes as
// one, and every character after which a file's own name begins ("C:x.bin"
// is x.bin on drive C).
inline constexpr char kPathSeparator = '\\';
inline constexpr const char* kPathSeparators = "\\/";
inline constexpr const char* kNameBoundaries = "\\/:";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr const char* kPathSeparators = "/";
inline constexpr const char* kNameBoundaries = "/";
#endif

// An open file. Errors of positioning, writing and closing throw IoError
// naming the file; a failed read is returned, because the copy reports it
// itself.
class File {
public:
    virtual ~File() = default;

    // Moves to a byte offset from the start; beyond the end is fine.
    virtual void Seek(std::int64_t offset) = 0;

    // Reads up to `count` bytes. Returns false when the read failed; `got` is
    // then 0. Fewer bytes than asked, or none, at the end is not a failure.
    virtual bool Read(void* buffer, std::size_t count, std::size_t& got) = 0;

    // Writes `count` bytes and returns how many were written. A write the
    // file refuses throws WriteError, which tells how many bytes went first.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;

    // Moves up to `count` bytes from this file's position to `target`'s in a
    // few large transfers instead of a read and a write per block, and returns
    // how many reached the target; both positions move by that much. Fewer
    // than `count` means the end of the file, a failed read, or a read that
    // came back short (a bad stretch may follow), none of which is raised
    // here: the caller goes on block by block from there, where read failures
    // are reported. A write the target refuses throws WriteError ("write
    // to"), which tells how many bytes of this transfer reached the target
    // first; they stay there. nullopt
    // when there is no such path between the two files; nothing has been
    // touched then.
    virtual std::optional<std::size_t> Transfer(File& target, std::size_t count);

    // The most that one request to the system moves inside Transfer, as far
    // as it is known: where every request is slow whatever its size (a
    // failing disk), a transfer of one such step keeps the wait short.
    // Unlimited by default.
    virtual std::size_t TransferStep() const;

    // Cuts the file to `size` bytes and moves its position there. Needed only
    // by files that offer Transfer, to take back a stretch moved by it.
    virtual void Truncate(std::int64_t size);

    // Where the first byte of stored data at or after `offset` lies: `offset`
    // itself when it is in data, the end of the file when only a hole (or
    // nothing) follows. nullopt when the file can't tell (the default) or
    // knows it has no holes; all of it is then taken as data. The position is
    // left where it was.
    virtual std::optional<std::int64_t> DataFrom(std::int64_t offset);

    // Where the data that `offset` is in ends: the start of the next hole, or
    // the end of the file. nullopt when the file can't tell (the default).
    // The position is left where it was.
    virtual std::optional<std::int64_t> HoleFrom(std::int64_t offset);

    // Grows the file to `size` bytes without writing them (a hole where the
    // file system keeps holes; they read as zeros) and moves its position
    // there. false when this file can't (the default); nothing is touched then.
    virtual bool Extend(std::int64_t size);

    // Returns once what was written to this file is on its medium; a
    // failure the medium reports only now (a full disk under a file system
    // that allocates late, a failing write-back) throws IoError ("write to").
    // Nothing to wait for by default, nor for pipes and terminals.
    virtual void Sync();

    // Cuts the file to `size` bytes and moves its position there, the bytes
    // before it taken as this run's own: a copy that goes on where an earlier
    // one stopped writes after them. Truncate by default; a target that
    // hashes what it takes reads them back.
    virtual void Keep(std::int64_t size);

    // Asks the system to let go of the file's pages it keeps in memory, so
    // that the next read comes from the medium where it can (the file system
    // keeps what it can't write yet). Does nothing by default.
    virtual void DropCache();

    // Tells a source that nothing at or after `end` will be read from where
    // it stands, so what it fetches ahead stops there (a remote file pays
    // for every byte it asks for). A later read past it is still served.
    // Ignored by default.
    virtual void Expect(std::int64_t end);

    // Closes the file; a second call does nothing. The destructor closes
    // quietly if Close was not called.
    virtual void Close() = 0;

    // The name the file was opened under.
    virtual const std::string& Name() const = 0;

    // How many bytes the file holds, where it has a length of its own (a
    // regular file, a disk); nullopt for a stream (the default).
    virtual std::optional<std::int64_t> Size();
};

enum class CreateResult {
    Created,
    Failed,
    SameFile,
    Exists,        // only where the caller asked never to replace a file
    ForeignLink,   // a symbolic link someone else chose; nothing written through it
    DanglingLink,  // a symbolic link that leads nowhere; nothing created through it
};

// What opening an existing file to go on writing it found.
enum class ResumeOpen {
    Opened,
    Missing,   // nothing of that name exists, or a link for CreateWrite to judge
    NotAFile,  // a device, a FIFO, a folder: nothing a copy can go on in
    SameFile,
    Failed,
};

// What a look-up of a name finds.
struct FindData {
    bool found = false;
    bool isDirectory = false;
    std::uint64_t size = 0;
};

// What the file system a target is created on tells about the room it has
// for it; each limit unknown where the system can't tell.
struct TargetRoom {
    std::string fileSystem;                    // its name, for the user: "FAT32", "ext4"
    std::optional<std::uint64_t> largestFile;  // the most bytes one file there can hold
    std::optional<std::uint64_t> freeBytes;    // what this process may still write there
    std::uint64_t givenBack = 0;  // what the file of that name takes now, freed when it is emptied
    bool keepsHoles = true;       // a hole the copy leaves takes no room there
    bool sharesExtents = false;   // a copy from the source may share its extents instead
};

class FileServices {
public:
    virtual ~FileServices() = default;

    // Opens an existing file for reading; nullptr on any failure (missing, no
    // access, empty name, a directory).
    virtual std::unique_ptr<File> OpenRead(const std::string& name) = 0;

    // Creates `name` anew for writing, replacing an existing file. When
    // `source` is given and `name` turns out to be that same file, nothing is
    // truncated and SameFile is returned. A symbolic link is followed only
    // where the user running made it (see ForeignLink, DanglingLink).
    virtual CreateResult CreateWrite(const std::string& name, const File* source,
                                     std::unique_ptr<File>& out) = 0;

    // Opens an existing regular file for reading and writing as it stands,
    // for a copy that goes on where an earlier one stopped, and tells its
    // length. When `source` is given and `name` is that same file, SameFile.
    // Failed by default.
    virtual ResumeOpen OpenToResume(const std::string& name, const File* source, std::unique_ptr<File>& out,
                                    std::int64_t& size);

    // Looks a name up without opening it.
    virtual FindData FindFirst(const std::string& name) = 0;

    // The process's current directory, with a trailing separator only at the root.
    virtual std::string CurrentDirectory() = 0;

    // The full path of the running executable.
    virtual std::string ExecutablePath() = 0;

    // The command-line arguments after the program's name.
    virtual std::vector<std::string> Arguments() = 0;

    // Why `name` is refused as a file's name though the system would open it
    // (on Windows, a name the system takes for a device); empty when nothing
    // speaks against it. Whether such a file exists is not asked.
    virtual std::string RefusedName(const std::string& name);

    // The room for creating `name` as a copy of `source`, from the folder it
    // goes into (or the file it replaces). nullopt when the system can't
    // tell, or when the name is no regular file's (a device, a pipe) or is
    // `source` itself: then nothing is checked (the default).
    virtual std::optional<TargetRoom> RoomFor(const std::string& name, const File& source);
};

// The system's own files, one implementation per OS. Names are UTF-8 here.
// The arguments are those handed to main, except on Windows: there they come
// from the process's UTF-16 command line, as names are UTF-16 towards it.
class SystemFileServices : public FileServices {
public:
    SystemFileServices() = default;
    SystemFileServices(int argc, char** argv);

    std::unique_ptr<File> OpenRead(const std::string& name) override;
    CreateResult CreateWrite(const std::string& name, const File* source,
                             std::unique_ptr<File>& out) override;
    ResumeOpen OpenToResume(const std::string& name, const File* source, std::unique_ptr<File>& out,
                            std::int64_t& size) override;
    FindData FindFirst(const std::string& name) override;
    std::string CurrentDirectory() override;
    std::string ExecutablePath() override;
    std::vector<std::string> Arguments() override;
    std::string RefusedName(const std::string& name) override;
    std::optional<TargetRoom> RoomFor(const std::string& name, const File& source) override;

private:
    std::vector<std::string> args_;
};

#ifndef _WIN32
// The name the POSIX-only tests and benches know it by.
using PosixFileServices = SystemFileServices;
#endif

// Write-back of what a copy writes to a file starts after every span of
// kWriteBackSpan bytes, and what lies more than kWriteBackInFlight behind
// is waited for (where the system lets a process ask for that): no more than
// the sum of the two is ever written but not known to be on the medium.
inline constexpr std::int64_t kWriteBackSpan = 2 << 20;
inline constexpr std::int64_t kWriteBackInFlight = 8 << 20;

// The buffer of a transfer that goes through the process: large enough that
// the calls vanish next to the copying, small enough to keep the process lean
// (under 4 MiB in all). A medium slow on every call is served one buffer per
// transfer, see File::TransferStep.
inline constexpr std::size_t kTransferBuffer = 512 << 10;

// The buffered transfer both systems' files share where no kernel-side copy
// serves: reads into `buffer` (`size` bytes) and writes straight from it until
// `count` bytes have moved, the source ends, a read fails or comes back short.
// Returns how many bytes reached the target. A write that fails throws
// WriteError counting the bytes of the whole transfer, and nothing is read
// past it.
std::size_t CopyThroughBuffer(File& source, File& target, char* buffer, std::size_t size, std::size_t count);

// Standard input or output as a file named "standard input" or "standard
// output": a copy of the descriptor, closed with the file. nullptr when the
// stream is closed.
std::unique_ptr<File> OpenStandardStream(bool output);

// Creates `name` for writing in one step only when nothing of that name
// exists, not even a link that leads nowhere: Exists when something does.
CreateResult CreateNewFile(const std::string& name, std::unique_ptr<File>& out);

// The size of the pieces a medium reads: a disk's logical sector, 512 bytes
// for anything else.
std::int64_t SectorSizeOf(const std::string& name);

// What a name stands for, following links: NotFound where nothing is there,
// Unknown where the system can't tell (no access to a folder on the way).
enum class NameKind { NotFound, Unknown, Regular, Directory, Fifo, Character, Block, Socket, Other };
NameKind KindOf(const std::string& name);

// "Cannot <what> <name>: <strerror(err)>"
std::string OsErrorText(const std::string& what, const std::string& name, int err);

// A monotonic clock at the resolution of the system's tick, read for a few
// nanoseconds where the OS allows it: for callers that look at the time on
// every block and only care about tens of milliseconds.
std::chrono::nanoseconds CoarseMonotonicNow();

}  // namespace sliverton
