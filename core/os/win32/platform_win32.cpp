// The platform services on Windows.
#include <windows.h>
// after windows.h
#include <shellapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <utility>

#include "os/errors.h"
#include "os/platform.h"
#include "os/win32/win32_support.h"
#include "text/windows_names.h"

namespace sliverton {

namespace win32 {

bool Widen(const std::string& utf8, std::wstring& out) {
    out.clear();
    if (utf8.empty()) return true;
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                        static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<std::size_t>(n));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                 out.data(), n) == n;
}

std::string Narrow(const std::wstring& utf16) {
    if (utf16.empty()) return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                        nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                          nullptr);
    return out;
}

std::string ErrorMessage(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
    if (text) ::LocalFree(text);
    // The system ends its messages with a full stop and a line break; the
    // error box adds its own full stop.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    if (message.empty()) return "error " + std::to_string(code);
    return Narrow(message);
}

std::string ErrorText(const std::string& what, const std::string& name, unsigned long code) {
    return "Cannot " + what + " " + name + ": " + ErrorMessage(code);
}

FileIdentity IdentityOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) return {};
    return {true, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

}  // namespace win32

namespace {

// Others may go on reading and writing (and renaming) a file we have open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ReadFile and WriteFile take at most a DWORD at once.
DWORD Clamp(std::size_t count) { return static_cast<DWORD>(std::min<std::size_t>(count, 0x40000000u)); }

class Win32File : public File {
public:
    Win32File(HANDLE h, std::string name, bool disk) : h_(h), name_(std::move(name)), disk_(disk) {}

    void Seek(std::int64_t offset) override {
        beyondLimit_ = false;
        LARGE_INTEGER to;
        to.QuadPart = offset;
        if (::SetFilePointerEx(h_.Get(), to, nullptr, FILE_BEGIN)) return;
        const DWORD err = ::GetLastError();
        // A file system may refuse positions past the largest file it can
        // hold. Nothing can be read there, so for a file on a disk that is
        // simply beyond the end: reads deliver nothing.
        LARGE_INTEGER size;
        if (err == ERROR_INVALID_PARAMETER && offset >= 0 && disk_ && ::GetFileSizeEx(h_.Get(), &size) &&
            offset >= size.QuadPart) {
            beyondLimit_ = true;
            return;
        }
        throw IoError(win32::ErrorText("position in", name_, err));
    }

    bool Read(void* buffer, std::size_t count, std::size_t& got) override {
        got = 0;
        if (beyondLimit_) return true;
        DWORD n = 0;
        if (!::ReadFile(h_.Get(), buffer, Clamp(count), &n, nullptr)) {
            // A pipe whose writer has gone has simply ended.
            return ::GetLastError() == ERROR_BROKEN_PIPE || ::GetLastError() == ERROR_HANDLE_EOF;
        }
        got = n;
        return true;
    }

    // Keeps writing until all of it is out or the system says why it can't.
    std::size_t Write(const void* buffer, std::size_t count) override {
        const char* p = static_cast<const char*>(buffer);
        std::size_t done = 0;
        while (done < count) {
            DWORD n = 0;
            if (!::WriteFile(h_.Get(), p + done, Clamp(count - done), &n, nullptr))
                throw WriteError(win32::ErrorText("write to", name_, ::GetLastError()), done);
            if (n == 0) throw WriteError(win32::ErrorText("write to", name_, ERROR_WRITE_FAULT), done);
            done += n;
        }
        return done;
    }

    // Between files on disks only: a cut-back target must be truncatable, and a
    // short read from a pipe or a device is no end of file. There is no
    // kernel-side copy of a range of an open file here, so the bytes go
    // through one large buffer, a few calls per chunk instead of two per block.
    std::optional<std::size_t> Transfer(File& target, std::size_t count) override {
        auto* out = dynamic_cast<Win32File*>(&target);
        if (!out || out == this || !disk_ || !out->disk_) return std::nullopt;
        if (beyondLimit_) return 0;
        if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kTransferBuffer);
        return CopyThroughBuffer(*this, *out, buffer_.get(), kTransferBuffer, count);
    }

    std::size_t TransferStep() const override { return kTransferBuffer; }

    void Truncate(std::int64_t size) override {
        beyondLimit_ = false;
        LARGE_INTEGER to;
        to.QuadPart = size;
        if (!::SetFilePointerEx(h_.Get(), to, nullptr, FILE_BEGIN) || !::SetEndOfFile(h_.Get()))
            throw IoError(win32::ErrorText("truncate", name_, ::GetLastError()));
    }

    // The system's cache holds what was written until it is flushed.
    void Sync() override {
        if (!disk_ || !h_.Valid()) return;
        if (!::FlushFileBuffers(h_.Get()))
            throw IoError(win32::ErrorText("write to", name_, ::GetLastError()));
    }

    void Close() override {
        if (!h_.Close()) throw IoError(win32::ErrorText("close", name_, ::GetLastError()));
    }

    // A file's size, or a disk's length.
    std::optional<std::int64_t> Size() override {
        if (!disk_ || !h_.Valid()) return std::nullopt;
        LARGE_INTEGER size;
        if (::GetFileSizeEx(h_.Get(), &size)) return static_cast<std::int64_t>(size.QuadPart);
        GET_LENGTH_INFORMATION length{};
        DWORD got = 0;
        if (::DeviceIoControl(h_.Get(), IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &got,
                              nullptr))
            return static_cast<std::int64_t>(length.Length.QuadPart);
        return std::nullopt;
    }

    const std::string& Name() const override { return name_; }

    HANDLE handle() const { return h_.Get(); }

private:
    win32::Handle h_;
    std::string name_;
    bool disk_;
    bool beyondLimit_ = false;  // positioned where no byte can ever be
    std::unique_ptr<char[]> buffer_;
};

bool IsDisk(HANDLE h) { return ::GetFileType(h) == FILE_TYPE_DISK; }

}  // namespace

SystemFileServices::SystemFileServices(int, char**) {}

std::unique_ptr<File> SystemFileServices::OpenRead(const std::string& name) {
    std::wstring wide;
    if (name.empty() || !win32::Widen(name, wide)) return nullptr;
    // A folder can't be opened without FILE_FLAG_BACKUP_SEMANTICS, so it fails here as it should.
    win32::Handle h(::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h.Valid()) return nullptr;
    const bool disk = IsDisk(h.Get());
    return std::make_unique<Win32File>(h.Release(), name, disk);
}

CreateResult SystemFileServices::CreateWrite(const std::string& name, const File* source,
                                             std::unique_ptr<File>& out) {
    out.reset();
    std::wstring wide;
    if (name.empty() || !win32::Widen(name, wide)) return CreateResult::Failed;
    // Opened without truncating: the file is emptied only once it is known not
    // to be the source, so no spelling of the source's name can wipe it.
    win32::Handle h(::CreateFileW(wide.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid()) return CreateResult::Failed;
    const bool disk = IsDisk(h.Get());
    if (auto* src = dynamic_cast<const Win32File*>(source); src && disk) {
        if (win32::IdentityOf(src->handle()).SameFileAs(win32::IdentityOf(h.Get())))
            return CreateResult::SameFile;
    }
    if (disk) {
        LARGE_INTEGER size;
        if (!::GetFileSizeEx(h.Get(), &size)) return CreateResult::Failed;
        if (size.QuadPart > 0 && !::SetEndOfFile(h.Get())) return CreateResult::Failed;
    }
    out = std::make_unique<Win32File>(h.Release(), name, disk);
    return CreateResult::Created;
}

ResumeOpen SystemFileServices::OpenToResume(const std::string& name, const File* source,
                                            std::unique_ptr<File>& out, std::int64_t& size) {
    out.reset();
    size = 0;
    std::wstring wide;
    if (name.empty() || !win32::Widen(name, wide)) return ResumeOpen::Failed;
    win32::Handle h(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid()) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND) return ResumeOpen::Missing;
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                   ? ResumeOpen::NotAFile
                   : ResumeOpen::Failed;
    }
    // A disk or a volume by its device name is FILE_TYPE_DISK too, but has no length of its own here.
    LARGE_INTEGER length;
    if (!IsDisk(h.Get()) || !::GetFileSizeEx(h.Get(), &length)) return ResumeOpen::NotAFile;
    BY_HANDLE_FILE_INFORMATION b;
    if (!::GetFileInformationByHandle(h.Get(), &b) || (b.dwFileAttributes & FILE_ATTRIBUTE_DEVICE))
        return ResumeOpen::NotAFile;
    if (auto* src = dynamic_cast<const Win32File*>(source);
        src && win32::IdentityOf(src->handle()).SameFileAs(win32::IdentityOf(h.Get())))
        return ResumeOpen::SameFile;
    size = length.QuadPart;
    out = std::make_unique<Win32File>(h.Release(), name, true);
    return ResumeOpen::Opened;
}

namespace {

// "\\.\PhysicalDrive0", "\\.\C:": a device by its own name, on purpose.
bool InDeviceNamespace(const std::string& name) {
    return name.size() > 4 && (name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/') &&
           name[2] == '.' && (name[3] == '\\' || name[3] == '/');
}

// A disk or a volume is no directory entry to find: it is opened and asked
// for its length. Another device that opens is there, with no size.
FindData FindDevice(const std::wstring& wide) {
    FindData d;
    win32::Handle h(::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!h.Valid()) return d;
    d.found = true;
    GET_LENGTH_INFORMATION length{};
    DWORD got = 0;
    if (::DeviceIoControl(h.Get(), IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length, &got,
                          nullptr) &&
        length.Length.QuadPart > 0) {
        d.size = static_cast<std::uint64_t>(length.Length.QuadPart);
    }
    return d;
}

}  // namespace

FindData SystemFileServices::FindFirst(const std::string& name) {
    FindData d;
    std::wstring wide;
    // Wildcards would find some other file; such a name denotes none.
    if (name.empty() || name.find_first_of("*?") != std::string::npos || !win32::Widen(name, wide)) return d;
    if (InDeviceNamespace(name)) return FindDevice(wide);
    WIN32_FIND_DATAW fd;
    if (!win32::FindHandle(::FindFirstFileW(wide.c_str(), &fd)).Valid()) return d;
    d.found = true;
    d.isDirectory = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    d.size = (std::uint64_t{fd.nFileSizeHigh} << 32) | fd.nFileSizeLow;
    return d;
}

namespace {

// The folder a volume is mounted at (C:\, \\server\share\) for a
// name that need not exist yet; empty when the system can't tell.
std::wstring VolumeRoot(const std::wstring& name) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) return std::wstring();
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n);
    }
    std::wstring root(full.size() + 2, L'\0');
    if (!::GetVolumePathNameW(full.c_str(), root.data(), static_cast<DWORD>(root.size())))
        return std::wstring();
    root.resize(std::wcslen(root.c_str()));
    return root;
}

// The file systems whose files stop short of 4 GiB.
bool IsFat(const std::wstring& fileSystem) {
    return fileSystem == L"FAT" || fileSystem == L"FAT12" || fileSystem == L"FAT16" || fileSystem == L"FAT32";
}

// What the file of that name gives back when it is emptied, 0 when there is
// none; nothing where the creation refuses the name itself (a folder, a
// device, the source).
std::optional<std::uint64_t> GivenBackBy(const std::wstring& wide, const File& source) {
    win32::Handle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.Valid()) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
        return std::nullopt;
    }
    FILE_STANDARD_INFO info{};
    if (!IsDisk(h.Get()) || !::GetFileInformationByHandleEx(h.Get(), FileStandardInfo, &info, sizeof info) ||
        info.Directory)
        return std::nullopt;
    const auto* src = dynamic_cast<const Win32File*>(&source);
    if (src && win32::IdentityOf(src->handle()).SameFileAs(win32::IdentityOf(h.Get()))) return std::nullopt;
    return info.AllocationSize.QuadPart > 0 ? static_cast<std::uint64_t>(info.AllocationSize.QuadPart) : 0;
}

}  // namespace

// The copy writes every byte here, holes too, and shares no extents.
std::optional<TargetRoom> SystemFileServices::RoomFor(const std::string& name, const File& source) {
    std::wstring wide;
    if (name.empty() || InDeviceNamespace(name) || !win32::Widen(name, wide)) return std::nullopt;
    const std::optional<std::uint64_t> givenBack = GivenBackBy(wide, source);
    if (!givenBack) return std::nullopt;
    TargetRoom room;
    room.keepsHoles = false;
    room.givenBack = *givenBack;
    const std::wstring root = VolumeRoot(wide);
    if (root.empty()) return std::nullopt;
    wchar_t fileSystem[MAX_PATH + 1] = {};
    if (::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                MAX_PATH + 1) &&
        IsFat(fileSystem)) {
        room.fileSystem = win32::Narrow(fileSystem);
        room.largestFile = 0xFFFFFFFFu;
    }
    // What this user may write, quotas counted; a volume of no size tells nothing.
    ULARGE_INTEGER available, total, totalFree;
    if (::GetDiskFreeSpaceExW(root.c_str(), &available, &total, &totalFree) && total.QuadPart > 0)
        room.freeBytes = available.QuadPart;
    return room;
}

std::string SystemFileServices::CurrentDirectory() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
        if (n == 0) return std::string();
        if (n < buf.size()) {
            buf.resize(n);
            return win32::Narrow(buf);
        }
        buf.resize(n);
    }
}

std::string SystemFileServices::ExecutablePath() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::string();
        if (n < buf.size()) {
            buf.resize(n);
            return win32::Narrow(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

std::vector<std::string> SystemFileServices::Arguments() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!argv) return args;
    for (int i = 1; i < count; ++i) args.push_back(win32::Narrow(argv[i]));
    ::LocalFree(argv);
    return args;
}

// A device name given as a file's name would silently reach the device (a
// serial port for "aux.txt"), as no one typing it means. The "\\.\" form
// names the device on purpose, and after "\\?\" the name is a file's.
// The command line rescues files and disks in 512-byte pieces here.
std::int64_t SectorSizeOf(const std::string&) { return 512; }

NameKind KindOf(const std::string& name) {
    namespace fs = std::filesystem;
    static constexpr std::pair<fs::file_type, NameKind> kKinds[] = {
        {fs::file_type::not_found, NameKind::NotFound}, {fs::file_type::none, NameKind::Unknown},
        {fs::file_type::regular, NameKind::Regular},    {fs::file_type::directory, NameKind::Directory},
        {fs::file_type::fifo, NameKind::Fifo},          {fs::file_type::character, NameKind::Character},
        {fs::file_type::block, NameKind::Block},        {fs::file_type::socket, NameKind::Socket}};
    std::error_code error;
    const fs::file_type type = fs::status(fs::path(std::u8string(name.begin(), name.end())), error).type();
    for (const auto& [known, kind] : kKinds)
        if (known == type) return kind;
    return NameKind::Other;
}

std::string SystemFileServices::RefusedName(const std::string& name) {
    const bool literal = name.size() >= 4 && (name[0] == '\\' || name[0] == '/') &&
                         (name[1] == '\\' || name[1] == '/') && (name[2] == '.' || name[2] == '?') &&
                         (name[3] == '\\' || name[3] == '/');
    if (literal || !IsWindowsDeviceName(name)) return std::string();
    return name + " is a device name on Windows, not a file";
}

std::unique_ptr<File> OpenStandardStream(bool output) {
    const HANDLE std = ::GetStdHandle(output ? STD_OUTPUT_HANDLE : STD_INPUT_HANDLE);
    HANDLE copy = nullptr;
    if (std == nullptr || std == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), std, ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return nullptr;
    win32::Handle h(copy);
    const bool disk = IsDisk(h.Get());
    return std::make_unique<Win32File>(h.Release(), output ? "standard output" : "standard input", disk);
}

CreateResult CreateNewFile(const std::string& name, std::unique_ptr<File>& out) {
    out.reset();
    std::wstring wide;
    if (name.empty() || !win32::Widen(name, wide)) return CreateResult::Failed;
    win32::Handle h(::CreateFileW(wide.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid())
        return ::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS
                   ? CreateResult::Exists
                   : CreateResult::Failed;
    const bool disk = IsDisk(h.Get());
    out = std::make_unique<Win32File>(h.Release(), name, disk);
    return CreateResult::Created;
}

// The system's tick count, kept in user memory: no call into the kernel.
std::chrono::nanoseconds CoarseMonotonicNow() { return std::chrono::milliseconds(::GetTickCount64()); }

}  // namespace sliverton
