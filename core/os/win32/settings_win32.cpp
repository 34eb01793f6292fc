// The settings file's primitives on Windows.
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "os/path_parts.h"
#include "os/platform.h"
#include "os/win32/win32_support.h"
#include "settings/profile_text.h"
#include "settings/settings.h"
#include "settings/settings_system.h"

namespace sliverton {

namespace settings_system {

namespace {

DWORD Attributes(const std::string& path) {
    std::wstring wide;
    if (!win32::Widen(path, wide)) return INVALID_FILE_ATTRIBUTES;
    return ::GetFileAttributesW(wide.c_str());
}

void Delete(const std::string& path) {
    std::wstring wide;
    if (win32::Widen(path, wide)) ::DeleteFileW(wide.c_str());
}

// The identity of an existing file or folder.
using Identity = win32::FileIdentity;

Identity IdentityOf(const std::string& path) {
    Identity id;
    std::wstring wide;
    if (!win32::Widen(path, wide)) return id;
    // Attributes only, so nothing is locked; FILE_FLAG_BACKUP_SEMANTICS opens a folder too.
    win32::Handle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h.Valid() ? win32::IdentityOf(h.Get()) : id;
}

// Where a name leads: the file when there is one, else the folder it would be
// created in and the name in it (in upper case: names don't differ by case here).
struct Place {
    Identity file;
    std::wstring leaf;
    bool known() const { return file.known; }
    bool operator==(const Place&) const = default;
};

Place PlaceOf(const std::string& name) {
    Place p;
    if (Attributes(name) != INVALID_FILE_ATTRIBUTES) {
        p.file = IdentityOf(name);
        return p;
    }
    const std::size_t start = LeafStart(name, kNameBoundaries);
    const std::string leaf = name.substr(start);
    if (leaf.empty() || !win32::Widen(leaf, p.leaf)) return p;
    std::string dir = start == 0 ? "." : name.substr(0, start);
    p.file = IdentityOf(dir);
    ::CharUpperBuffW(p.leaf.data(), static_cast<DWORD>(p.leaf.size()));
    return p;
}

// A writer marks its temporary file with its own name in this stream from
// creation until just before the replacement: a file of the temporaries'
// pattern without it was not made by us (a copy's target, say) and is never
// removed. Where the file system keeps no streams (FAT32, exFAT), nothing is
// marked and a killed writer's file stays.
constexpr const char* kTemporaryMark = ":sliverton.temporary";

bool MarkedAs(const std::string& path, const std::string& leaf) {
    std::wstring stream;
    if (!win32::Widen(path + kTemporaryMark, stream)) return false;
    const win32::Handle h(::CreateFileW(stream.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    char value[256];
    DWORD n = 0;
    return h.Valid() && ::ReadFile(h.Get(), value, sizeof value, &n, nullptr) &&
           std::string(value, n) == leaf;
}

// Held by its handle, opened without sharing (see RemoveIfAbandoned), until
// it is closed: the replacement needs it closed.
class UnsharedTemporary : public Temporary {
public:
    UnsharedTemporary(win32::Handle h, std::string path) : h_(std::move(h)), path_(std::move(path)) {}
    void Mark(const std::string& leaf) override {
        std::wstring stream;
        if (!win32::Widen(path_ + kTemporaryMark, stream)) return;
        const win32::Handle h(::CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD n = 0;
        if (h.Valid()) ::WriteFile(h.Get(), leaf.data(), static_cast<DWORD>(leaf.size()), &n, nullptr);
    }
    // Taken away while the file is held, so no sweep finds it marked and
    // free; where the file system refuses that while the file is open, at
    // the close.
    void Unmark() override { unmarkAtClose_ = !DeleteMark(); }
    // ReplaceFileW keeps the old file's attributes and access list.
    Error TakeFrom(const Existing&) override { return 0; }
    Error Write(std::string_view bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD n = 0;
            const auto ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
            if (!::WriteFile(h_.Get(), bytes.data() + done, ask, &n, nullptr) || n == 0)
                return ::GetLastError();
            done += n;
        }
        return 0;
    }
    Error Flush() override { return ::FlushFileBuffers(h_.Get()) ? 0 : ::GetLastError(); }
    Error Close() override {
        const Error err = h_.Close() ? 0 : ::GetLastError();
        if (std::exchange(unmarkAtClose_, false)) DeleteMark();
        return err;
    }

private:
    bool DeleteMark() const {
        std::wstring stream;
        return win32::Widen(path_ + kTemporaryMark, stream) && ::DeleteFileW(stream.c_str());
    }

    win32::Handle h_;
    std::string path_;
    bool unmarkAtClose_ = false;
};

// %APPDATA%\Sliverton\sliverton.ini, empty when there is no such folder.
std::string UserSettingsPath() {
    wchar_t buf[MAX_PATH * 4];
    const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", buf, static_cast<DWORD>(std::size(buf)));
    if (n == 0 || n >= std::size(buf)) return std::string();
    return win32::Narrow(std::wstring(buf, n)) + "\\Sliverton\\sliverton.ini";
}

}  // namespace

std::string TextFromFile(const std::string& bytes) {
    if (IsUtf8(bytes)) return bytes;
    // 8-bit text in the ANSI code page, as the system's profile functions and
    // an editor saving as ANSI write it. Two bytes at most per character, so
    // this much holds every character a value keeps.
    const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), 2 * kMaxValueCharacters));
    const int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
    if (n <= 0) return bytes;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide.data(), n);
    return win32::Narrow(wide);
}

std::string TextForFile(const std::string& text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    // Longer than any name; kept as UTF-8, which reads back as it is.
    constexpr std::size_t kLongest = 1 << 20;
    std::wstring wide;
    if (ascii || text.size() > kLongest || !win32::Widen(text, wide)) return text;
    BOOL lossy = FALSE;
    const int size = static_cast<int>(wide.size());
    const int n =
        ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy) return text;
    std::string ansi(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, ansi.data(), n, nullptr, &lossy);
    // Only where it reads back as this text: bytes that happen to be UTF-8
    // ("Ã©" in code page 1252) would be read as that.
    return !lossy && TextFromFile(ansi) == text ? ansi : text;
}

const char* NewFileLineBreak() { return "\r\n"; }

std::string Message(Error err) { return win32::ErrorMessage(err); }

bool Exists(const std::string& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

// Tried, because the folder's attributes don't tell (Program Files is refused
// by its access list).
bool FolderTakesFile(const std::string& file) {
    std::wstring wide;
    if (!win32::Widen(FolderOf(file) + "\\sliverton-probe.tmp", wide)) return false;
    win32::Handle h(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return h.Valid() || ::GetLastError() == ERROR_FILE_EXISTS;
}

Error MakeFolder(const std::string& folder) {
    std::wstring wide;
    if (!win32::Widen(folder, wide)) return ERROR_INVALID_NAME;
    return ::CreateDirectoryW(wide.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS
               ? 0
               : ::GetLastError();
}

namespace {

class HandleReader : public Reader {
public:
    explicit HandleReader(win32::Handle h) : h_(std::move(h)) {}
    bool Read(char* to, std::size_t n, std::size_t& got, Error& err) override {
        got = 0;
        DWORD done = 0;
        if (!::ReadFile(h_.Get(), to, static_cast<DWORD>(std::min<std::size_t>(n, 1u << 20)), &done,
                        nullptr)) {
            err = ::GetLastError();
            return false;
        }
        got = done;
        return true;
    }
    bool Rewind(Error& err) override {
        LARGE_INTEGER start{};
        if (::SetFilePointerEx(h_.Get(), start, nullptr, FILE_BEGIN)) return true;
        err = ::GetLastError();
        return false;
    }

private:
    win32::Handle h_;
};

}  // namespace

std::unique_ptr<Reader> OpenToRead(const std::string& path, Error& err) {
    std::wstring wide;
    if (!win32::Widen(path, wide)) {
        err = ERROR_INVALID_NAME;
        return nullptr;
    }
    win32::Handle h(::CreateFileW(wide.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h.Valid()) {
        err = ::GetLastError();
        return nullptr;
    }
    return std::make_unique<HandleReader>(std::move(h));
}

Error FileToReplace(const std::string& path, std::string& file) {
    std::wstring wide;
    if (!win32::Widen(path, wide)) return ERROR_INVALID_NAME;
    file = path;
    return 0;
}

Error LookAt(const std::string& file, Existing& found) {
    found = {};
    const DWORD attributes = Attributes(file);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD err = ::GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? 0 : err;
    }
    found.exists = true;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        found.refusal = ERROR_DIRECTORY;
    else if (attributes & FILE_ATTRIBUTE_READONLY)
        found.refusal = ERROR_ACCESS_DENIED;
    return 0;
}

bool SamePlaceAsOneOf(const std::vector<std::string>& paths, const std::string& name) {
    std::optional<Place> named;
    for (const std::string& path : paths) {
        const Place place = PlaceOf(path);
        if (!place.known()) continue;
        if (!named) named = PlaceOf(name);
        if (place == *named) return true;
    }
    return false;
}

bool SamePlace(const std::string& a, const std::string& b) { return SamePlaceAsOneOf({a}, b); }

std::vector<std::string> EntriesBeside(const std::string& file) {
    std::vector<std::string> paths;
    const std::string folder = file.substr(0, LeafStart(file));
    std::wstring pattern;
    if (!win32::Widen(file + ".tmp*", pattern)) return paths;
    WIN32_FIND_DATAW found;
    const win32::FindHandle find(::FindFirstFileW(pattern.c_str(), &found));
    if (!find.Valid()) return paths;
    do {
        // The pattern also matches short names; the long one is the name.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            paths.push_back(folder + win32::Narrow(found.cFileName));
    } while (::FindNextFileW(find.Get(), &found));
    return paths;
}

// A live writer opened its own without sharing, so deleting that one fails
// and it stays.
void RemoveIfAbandoned(const std::string& path, const std::string& leaf) {
    if (MarkedAs(path, leaf)) Delete(path);
}

const Error kNameTaken = ERROR_FILE_EXISTS;

Error CreateTemporary(const std::string& path, std::unique_ptr<Temporary>& out) {
    std::wstring wide;
    if (!win32::Widen(path, wide)) return ERROR_INVALID_NAME;
    win32::Handle h(
        ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid()) return ::GetLastError();
    out = std::make_unique<UnsharedTemporary>(std::move(h), path);
    return 0;
}

Error PutInPlace(const std::string& tmp, const std::string& file, const Existing& old) {
    std::wstring wideFile, wideTmp;
    if (!win32::Widen(file, wideFile) || !win32::Widen(tmp, wideTmp)) return ERROR_INVALID_NAME;
    // ReplaceFileW keeps the old file's attributes and access list; a first
    // write has nothing to keep.
    if (old.exists && ::ReplaceFileW(wideFile.c_str(), wideTmp.c_str(), nullptr,
                                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return 0;
    if (::MoveFileExW(wideTmp.c_str(), wideFile.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return ::GetLastError();
}

void Remove(const std::string& path) { Delete(path); }

}  // namespace settings_system

std::string PerUserSettingsPath() { return settings_system::UserSettingsPath(); }

bool InSystemProgramFolder(const std::string& exePath) {
    std::wstring exe;
    if (!win32::Widen(exePath, exe)) return false;
    for (const wchar_t* variable : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432"}) {
        wchar_t buf[MAX_PATH];
        const DWORD n = ::GetEnvironmentVariableW(variable, buf, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) continue;
        std::wstring dir(buf, n);
        if (dir.back() != L'\\') dir.push_back(L'\\');
        if (exe.size() > dir.size() &&
            ::CompareStringOrdinal(exe.data(), static_cast<int>(dir.size()), dir.data(),
                                   static_cast<int>(dir.size()), TRUE) == CSTR_EQUAL)
            return true;
    }
    return false;
}

}  // namespace sliverton
