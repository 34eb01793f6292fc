#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "errors.h"

namespace sliverton {

std::string OsErrorText(const std::string& what, const std::string& name, int err) {
    return "Cannot " + what + " " + name + ": " + std::strerror(err);
}

namespace {

class PosixFile : public File {
public:
    PosixFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    ~PosixFile() override {
        if (fd_ >= 0) ::close(fd_);
    }

    void Seek(std::int64_t offset) override {
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
            throw IoError(OsErrorText("position in", name_, errno));
    }

    bool Read(void* buffer, std::size_t count, std::size_t& got) override {
        got = 0;
        for (;;) {
            ssize_t n = ::read(fd_, buffer, count);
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
            ssize_t n = ::write(fd_, p + done, count - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw IoError(OsErrorText("write to", name_, errno));
            }
            if (n == 0) throw IoError(OsErrorText("write to", name_, EIO));
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    void Close() override {
        if (fd_ < 0) return;
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) throw IoError(OsErrorText("close", name_, errno));
    }

    const std::string& Name() const override { return name_; }

    int fd() const { return fd_; }

private:
    int fd_;
    std::string name_;
};

}  // namespace

PosixFileServices::PosixFileServices(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) args_.emplace_back(argv[i]);
}

std::unique_ptr<File> PosixFileServices::OpenRead(const std::string& name) {
    if (name.empty()) return nullptr;
    // Non-blocking only for the open itself, so a FIFO without a writer can't hang us.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixFile>(fd, name);
}

CreateResult PosixFileServices::CreateWrite(const std::string& name, const File* source,
                                            std::unique_ptr<File>& out) {
    out.reset();
    if (name.empty()) return CreateResult::Failed;
    // Opened without O_TRUNC: the file is emptied only once it is known not to
    // be the source, so no spelling of the source's name can wipe it.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return CreateResult::Failed;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return CreateResult::Failed;
    }
    if (auto* src = dynamic_cast<const PosixFile*>(source)) {
        struct stat sst;
        if (::fstat(src->fd(), &sst) == 0 && sst.st_dev == st.st_dev && sst.st_ino == st.st_ino) {
            ::close(fd);
            return CreateResult::SameFile;
        }
    }
    if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return CreateResult::Failed;
    }
    out = std::make_unique<PosixFile>(fd, name);
    return CreateResult::Created;
}

FindData PosixFileServices::FindFirst(const std::string& name) {
    FindData d;
    struct stat st;
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return d;
    d.found = true;
    d.isDirectory = S_ISDIR(st.st_mode);
    auto size = static_cast<std::uint64_t>(st.st_size);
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

}  // namespace sliverton
