// Where the settings file lives and how it is read and replaced on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "errors.h"
#include "platform.h"
#include "profile_text.h"
#include "settings.h"
#include "unique_fd.h"

// Set by the build to where `install` puts the programs.
#ifndef SLIVERTON_INSTALL_BINDIR
#define SLIVERTON_INSTALL_BINDIR "/usr/local/bin"
#endif

namespace sliverton {

namespace {

std::string DirName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path a chain of symbolic links leads to; `path` itself when it is none.
// A link that leads nowhere yields where its file would be created.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return path;
        target.resize(static_cast<std::size_t>(n));
        path = target.front() == '/' ? target : DirName(path) + "/" + target;
    }
    return path;
}

// Where a name leads: the file (device and inode) when there is one, else the
// folder it would be created in and the name in it.
struct Place {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string leaf;  // empty for an existing file
    bool operator==(const Place&) const = default;
};

Place PlaceOf(const std::string& name) {
    Place p;
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) {
        p = {true, st.st_dev, st.st_ino, ""};
    } else if (errno == ENOENT) {
        const std::string end = FollowLinks(name);
        if (::stat(DirName(end).c_str(), &st) == 0 && !BaseName(end).empty())
            p = {true, st.st_dev, st.st_ino, BaseName(end)};
    }
    return p;
}

std::string UserSettingsPath() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.config";
    } else {
        base = "/tmp";
    }
    return base + "/sliverton/sliverton.ini";
}

void MakeParents(const std::string& dir) {
    if (dir.empty() || dir == "/" || dir == ".") return;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) return;
    MakeParents(DirName(dir));
    ::mkdir(dir.c_str(), 0777);
}

bool ReadWhole(const std::string& path, std::string& out, int& err) {
    out.clear();
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        err = errno;
        return false;
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) {
        err = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        if (n == 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// Writes all of `data`; false with errno set when the OS refuses.
bool WriteAll(int fd, const std::string& data) {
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
// Where the file system keeps no such attributes, nothing is marked and a
// killed writer's file stays.
constexpr const char* kTemporaryMark = "user.sliverton.temporary";

bool MarkedAs(int fd, const std::string& leaf) {
    char value[256];
    const ssize_t n = ::fgetxattr(fd, kTemporaryMark, value, sizeof value);
    return n >= 0 && std::string(value, static_cast<std::size_t>(n)) == leaf;
}

// Removes the temporary files a writer killed mid-write left beside `file`:
// only those marked as ours. A writer holds a lock on its temporary file from
// creation to rename, so one that can be locked here belongs to nobody any more.
void RemoveStaleTemporaries(const std::string& file) {
    const std::string dir = DirName(file), base = BaseName(file);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d))
        if (IsSettingsTemporary(base, e->d_name)) stale.push_back(dir + "/" + e->d_name);
    ::closedir(d);
    for (const std::string& path : stale) {
        const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        struct stat held, named;
        if (!fd || !MarkedAs(fd.Get(), BaseName(path)) || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 ||
            ::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode) || ::lstat(path.c_str(), &named) != 0 ||
            named.st_dev != held.st_dev || named.st_ino != held.st_ino)
            continue;
        ::unlink(path.c_str());
    }
}

// A new temporary file beside `file`, locked (see RemoveStaleTemporaries).
// Returns 0 or the errno of the failure.
int CreateTemporary(const std::string& file, std::string& tmp, UniqueFd& fd) {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp = file + ".tmp" + std::to_string(rd() % 1000000u);
        fd.Reset(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd) {
            if (errno != EEXIST) return errno;
            continue;
        }
        while (::flock(fd.Get(), LOCK_EX) != 0)
            if (errno != EINTR) return errno;
        // A sweep that took the lock first has removed the name: start over.
        struct stat held, named;
        if (::fstat(fd.Get(), &held) == 0 && ::lstat(tmp.c_str(), &named) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            const std::string leaf = BaseName(tmp);
            ::fsetxattr(fd.Get(), kTemporaryMark, leaf.data(), leaf.size(), 0);
            return 0;
        }
    }
    fd.Reset();
    return EEXIST;
}

// Gives the new file the old one's owner, group and mode.
int TakeOwnerAndMode(int fd, const struct stat& old) {
    // The file stays its owner's, also when root writes it: replaced by
    // root's own, it would refuse its user the next write. Someone else's
    // file can't be given back by anyone but root; then at least its group.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        if (errno != EPERM) return errno;
        if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) return errno;
    }
    // After the owner: a change of owner may clear the set-id bits.
    if (::fchmod(fd, old.st_mode & 07777) != 0) return errno;
    return 0;
}

// Replaces `file` with `contents` through a temporary file beside it and one
// rename, so a crash or a full disk never leaves a torn file. `old` is the
// file's status when it exists. Returns 0 or the errno of the failure.
int ReplaceFile(const std::string& file, const std::string& contents, const struct stat* old) {
    MakeParents(DirName(file));
    RemoveStaleTemporaries(file);
    std::string tmp;
    UniqueFd fd;
    if (const int err = CreateTemporary(file, tmp, fd)) return err;
    int err = old ? TakeOwnerAndMode(fd.Get(), *old) : 0;
    if (!err && (!WriteAll(fd.Get(), contents) || ::fsync(fd.Get()) != 0)) err = errno;
    // Unmarked before it becomes the settings file; killed from here to the
    // rename, the file stays behind, unclaimed but harmless.
    if (!err) ::fremovexattr(fd.Get(), kTemporaryMark);
    // The close is checked (a file system may report a failed write back only
    // there) on a second descriptor, so the lock lasts until the rename.
    if (!err) {
        UniqueFd checked(::dup(fd.Get()));
        if (!checked || !checked.Close()) err = errno;
    }
    if (!err && ::rename(tmp.c_str(), file.c_str()) != 0) err = errno;
    if (err) ::unlink(tmp.c_str());
    return err;
}

std::string Canonical(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

}  // namespace

bool IsSettingsFile(const std::string& settingsPath, const std::string& name) {
    if (name.empty() || settingsPath.empty()) return false;
    const Place settings = PlaceOf(settingsPath);
    return settings.known && settings == PlaceOf(name);
}

std::string PerUserSettingsPath() { return UserSettingsPath(); }

bool InSystemProgramFolder(const std::string& exePath) {
    const std::string dir = Canonical(DirName(exePath));
    for (const char* system : {"/usr/bin", "/usr/sbin", "/usr/games", "/usr/local/bin", "/usr/local/sbin",
                               "/usr/local/games", "/bin", "/sbin", SLIVERTON_INSTALL_BINDIR}) {
        if (dir == Canonical(system)) return true;
    }
    return false;
}

std::string SettingsPath(FileServices& files) {
    const std::string exe = files.ExecutablePath();
    // A program the package manager installed is shared by every user of the
    // machine: its folder is no place for one user's names, even for root, who
    // could write there. A copy run from any other folder keeps its file beside it.
    if (InSystemProgramFolder(exe)) return UserSettingsPath();
    std::string beside = ReplaceExtensionWithIni(exe);
    struct stat st;
    if (::stat(beside.c_str(), &st) == 0) return beside;
    if (::access(DirName(beside).c_str(), W_OK) == 0) return beside;
    return UserSettingsPath();
}

std::string SettingsFile::ReadString(const std::string& section, const std::string& key,
                                     const std::string& def) const {
    std::string contents;
    int err = 0;
    if (!ReadWhole(path_, contents, err)) return def;
    return ProfileLookup(contents, section, key, def);
}

void SettingsFile::WriteStrings(const std::string& section, const std::vector<KeyValue>& values) {
    auto fail = [&](int err) {
        throw SettingsWriteError("Cannot write to settings file " + path_ + ": " + std::strerror(err));
    };

    // A settings file that is a link stays one: the file it leads to is the
    // one replaced, beside itself.
    const std::string file = FollowLinks(path_);
    std::string contents;
    int err = 0;
    bool existed = false;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0) {
        // An existing file we cannot read would lose its other contents if replaced,
        // and one made read-only must stay as it is, even though the rename below
        // would only need the folder to be writable.
        if (!ReadWhole(file, contents, err)) fail(err);
        if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) fail(errno);
        existed = true;
    } else if (errno != ENOENT) {
        fail(errno);
    }

    std::string updated = contents;
    for (const auto& [key, value] : values) updated = ProfileUpdate(updated, section, key, value);
    if (existed && updated == contents) return;
    if (const int e = ReplaceFile(file, updated, existed ? &st : nullptr)) fail(e);
}

}  // namespace sliverton
