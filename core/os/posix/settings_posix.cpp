// The settings file's primitives on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "os/posix/file_identity.h"
#include "os/posix/link_owner.h"
#include "os/unique_fd.h"
#include "settings/settings.h"
#include "settings/settings_system.h"

// Set by the build to where `install` puts the programs.
#ifndef SLIVERTON_INSTALL_BINDIR
#define SLIVERTON_INSTALL_BINDIR "/usr/local/bin"
#endif

namespace sliverton {

namespace settings_system {

namespace {

// The errno of the call that just failed, as the flow's error.
Error LastError() { return static_cast<Error>(errno); }

// The path a chain of symbolic links leads to; `path` itself when it is none.
// A link that leads nowhere yields where its file would be created. With
// `foreign`, the chain stops at a link another user chose (LinkChosenByUser),
// and says so there.
std::string FollowLinks(std::string path, bool* foreign = nullptr) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        if (foreign && !LinkChosenByUser(path, st)) {
            *foreign = true;
            return path;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return path;
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
    }
    return path;
}

// Where a name leads: the file (device and inode) when there is one, else the
// folder it would be created in and the name in it.
struct Place {
    bool known = false;
    FileIdentity file;  // the file's, or its folder's
    std::string leaf;   // empty for an existing file
    bool operator==(const Place&) const = default;
};

Place PlaceOf(const std::string& name) {
    Place p;
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) {
        p = {true, IdentityOf(st), ""};
    } else if (errno == ENOENT) {
        const std::string end = FollowLinks(name);
        if (::stat(FolderOf(end).c_str(), &st) == 0 && !LeafOf(end).empty())
            p = {true, IdentityOf(st), LeafOf(end)};
    }
    return p;
}

// Writes all of `data`; false with errno set when the OS refuses.
bool WriteAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A writer marks its temporary file with its own name in this attribute from
// creation until just before the rename: a file of the temporaries' pattern
// without it was not made by us (a copy's target, say) and is never removed.
// Where the file system keeps no such attributes (vfat, exFAT; tmpfs before
// Linux 6.6), nothing is marked and a killed writer's file stays.
constexpr const char* kTemporaryMark = "user.sliverton.temporary";

bool MarkedAs(int fd, const std::string& leaf) {
    char value[256];
    const ssize_t n = ::fgetxattr(fd, kTemporaryMark, value, sizeof value);
    return n >= 0 && std::string(value, static_cast<std::size_t>(n)) == leaf;
}

// Whether `fd` is still the file named `path`.
bool StillNamed(int fd, const std::string& path) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(named, held);
}

// Gives the new file the old one's owner, group and mode.
Error TakeOwnerAndMode(int fd, const Existing& old) {
    // The file stays its owner's, also when root writes it: replaced by
    // root's own, it would refuse its user the next write. Someone else's
    // file can't be given back by anyone but root; then at least its group.
    if (::fchown(fd, old.owner, old.group) != 0) {
        if (errno != EPERM) return LastError();
        if (::fchown(fd, static_cast<uid_t>(-1), old.group) != 0 && errno != EPERM) return LastError();
    }
    // After the owner: a change of owner may clear the set-id bits.
    if (::fchmod(fd, old.mode & 07777) != 0) return LastError();
    return 0;
}

// Held by its lock (see RemoveIfAbandoned) as long as the descriptor lives.
class LockedTemporary : public Temporary {
public:
    explicit LockedTemporary(UniqueFd fd) : fd_(std::move(fd)) {}
    void Mark(const std::string& leaf) override {
        ::fsetxattr(fd_.Get(), kTemporaryMark, leaf.data(), leaf.size(), 0);
    }
    void Unmark() override { ::fremovexattr(fd_.Get(), kTemporaryMark); }
    Error TakeFrom(const Existing& old) override { return TakeOwnerAndMode(fd_.Get(), old); }
    Error Write(std::string_view bytes) override { return WriteAll(fd_.Get(), bytes) ? 0 : LastError(); }
    Error Flush() override { return ::fsync(fd_.Get()) == 0 ? 0 : LastError(); }
    // The close is checked (NFS writes back at the close and may report a
    // failed write only there) on a second descriptor, so the lock lasts
    // until the rename.
    Error Close() override {
        UniqueFd checked(::dup(fd_.Get()));
        return checked && checked.Close() ? 0 : LastError();
    }

private:
    UniqueFd fd_;
};

std::string Canonical(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

}  // namespace

std::string TextFromFile(const std::string& bytes) { return bytes; }

std::string TextForFile(const std::string& text) { return text; }

const char* NewFileLineBreak() { return "\n"; }

std::string Message(Error err) {
    if (err == kForeignLink) return "it is another user's symbolic link";
    return std::strerror(static_cast<int>(err));
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool FolderTakesFile(const std::string& file) { return ::access(FolderOf(file).c_str(), W_OK) == 0; }

Error MakeFolder(const std::string& folder) {
    return ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST ? 0 : LastError();
}

namespace {

class FdReader : public Reader {
public:
    explicit FdReader(UniqueFd fd) : fd_(std::move(fd)) {}
    bool Read(char* to, std::size_t n, std::size_t& got, Error& err) override {
        got = 0;
        for (;;) {
            const ssize_t r = ::read(fd_.Get(), to, n);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                err = LastError();
                return false;
            }
            got = static_cast<std::size_t>(r);
            return true;
        }
    }
    bool Rewind(Error& err) override {
        if (::lseek(fd_.Get(), 0, SEEK_SET) == 0) return true;
        err = LastError();
        return false;
    }

private:
    UniqueFd fd_;
};

}  // namespace

std::unique_ptr<Reader> OpenToRead(const std::string& path, Error& err) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (!fd || ::fstat(fd.Get(), &st) != 0) {
        err = LastError();
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    return std::make_unique<FdReader>(std::move(fd));
}

// Through another user's link (or one in a chain) the settings would be
// written, or read, where that user chose.
Error FileToReplace(const std::string& path, std::string& file) {
    bool foreign = false;
    file = FollowLinks(path, &foreign);
    return foreign ? kForeignLink : 0;
}

Error LookAt(const std::string& file, Existing& found) {
    found = {};
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) return errno == ENOENT ? 0 : LastError();
    found = {true, 0, st.st_uid, st.st_gid, st.st_mode};
    // Anything but a regular file is refused by the read, with its own reason.
    if (!S_ISREG(st.st_mode)) return 0;
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) found.refusal = LastError();
    // Root passes the access check whatever the mode; a file made read-only
    // for everyone was made so on purpose.
    else if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        found.refusal = EACCES;
    return 0;
}

bool SamePlace(const std::string& a, const std::string& b) {
    const Place place = PlaceOf(a);
    return place.known && place == PlaceOf(b);
}

std::vector<std::string> EntriesBeside(const std::string& file) {
    std::vector<std::string> paths;
    const std::string folder = FolderOf(file);
    DIR* d = ::opendir(folder.c_str());
    if (!d) return paths;
    while (const dirent* e = ::readdir(d)) paths.push_back(folder + "/" + e->d_name);
    ::closedir(d);
    return paths;
}

// A writer holds a lock on its temporary file from creation to rename, so one
// that can be locked here belongs to nobody any more.
void RemoveIfAbandoned(const std::string& path, const std::string& leaf) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat held;
    if (!fd || !MarkedAs(fd.Get(), leaf) || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 ||
        ::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode) || !StillNamed(fd.Get(), path))
        return;
    ::unlink(path.c_str());
}

const Error kNameTaken = EEXIST;

Error CreateTemporary(const std::string& path, std::unique_ptr<Temporary>& out) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd) return LastError();
    while (::flock(fd.Get(), LOCK_EX) != 0)
        if (errno != EINTR) return LastError();
    // A sweep that took the lock first has removed the name: another one.
    if (!StillNamed(fd.Get(), path)) return kNameTaken;
    out = std::make_unique<LockedTemporary>(std::move(fd));
    return 0;
}

Error PutInPlace(const std::string& tmp, const std::string& file, const Existing&) {
    return ::rename(tmp.c_str(), file.c_str()) == 0 ? 0 : LastError();
}

void Remove(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace settings_system

using settings_system::FolderOf;

std::string PerUserSettingsPath() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.config";
    } else {
        // Started without an environment (a service, cron, env -i): the home
        // the user database gives, if it is there. Never a shared folder,
        // where anyone could make the folder first.
        const passwd* user = ::getpwuid(::geteuid());
        struct stat st;
        if (!user || !user->pw_dir || user->pw_dir[0] != '/' || ::stat(user->pw_dir, &st) != 0 ||
            !S_ISDIR(st.st_mode))
            return std::string();
        base = std::string(user->pw_dir) + "/.config";
    }
    return base + "/sliverton/sliverton.ini";
}

bool InSystemProgramFolder(const std::string& exePath) {
    const std::string dir = settings_system::Canonical(FolderOf(exePath));
    for (const char* system : {"/usr/bin", "/usr/sbin", "/usr/games", "/usr/local/bin", "/usr/local/sbin",
                               "/usr/local/games", "/bin", "/sbin", SLIVERTON_INSTALL_BINDIR}) {
        if (dir == settings_system::Canonical(system)) return true;
    }
    return false;
}

}  // namespace sliverton
