// Where the settings file lives and how it is read and replaced on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>

#include "errors.h"
#include "platform.h"
#include "settings.h"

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

bool ReadWhole(const std::string& path, std::string& out, int& err) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        err = errno;
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return false;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

void MakeParents(const std::string& dir) {
    if (dir.empty() || dir == "/" || dir == ".") return;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) return;
    MakeParents(DirName(dir));
    ::mkdir(dir.c_str(), 0777);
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

void SettingsFile::WriteString(const std::string& section, const std::string& key,
                               const std::string& value) {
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

    std::string updated = ProfileUpdate(contents, section, key, value);
    if (existed && updated == contents) return;

    // The new contents go to a temporary file beside the old one and replace it
    // in one rename, so a crash or a full disk never leaves a torn file.
    const std::string dir = DirName(file);
    MakeParents(dir);
    std::random_device rd;
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = file + ".tmp" + std::to_string(rd() % 1000000u);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) fail(errno);
    }
    if (fd < 0) fail(EEXIST);

    auto abandon = [&](int e) {
        ::close(fd);
        ::unlink(tmp.c_str());
        fail(e);
    };
    if (existed) {
        // The file stays its owner's, also when root writes it: replaced by
        // root's own, it would refuse its user the next write. Someone else's
        // file can't be given back by anyone but root; then at least its group.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            if (errno != EPERM) abandon(errno);
            if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0 && errno != EPERM) abandon(errno);
        }
        // After the owner: a change of owner may clear the set-id bits.
        if (::fchmod(fd, st.st_mode & 07777) != 0) abandon(errno);
    }
    std::size_t done = 0;
    while (done < updated.size()) {
        ssize_t n = ::write(fd, updated.data() + done, updated.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) abandon(errno);
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        fail(e);
    }
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        fail(e);
    }
}

}  // namespace sliverton
