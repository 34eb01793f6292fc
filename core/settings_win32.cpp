// Where the settings file lives and how it is read and replaced on Windows.
#include <algorithm>
#include <initializer_list>
#include <random>
#include <vector>

#include "errors.h"
#include "platform.h"
#include "profile_text.h"
#include "settings.h"
#include "win32_support.h"

namespace sliverton {

namespace {

std::string DirName(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return ".";
    // "C:\" and "\" keep their separator: without it they name something else.
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

DWORD Attributes(const std::string& path) {
    std::wstring wide;
    if (!win32::Widen(path, wide)) return INVALID_FILE_ATTRIBUTES;
    return ::GetFileAttributesW(wide.c_str());
}

// Whether a file can be made in a folder: tried, because the folder's
// attributes don't tell (Program Files is refused by its access list).
bool CanCreateIn(const std::string& dir) {
    std::wstring wide;
    if (!win32::Widen(dir + "\\sliverton-probe.tmp", wide)) return false;
    win32::Handle h(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return h.Valid() || ::GetLastError() == ERROR_FILE_EXISTS;
}

// %APPDATA%\Sliverton\sliverton.ini
std::string UserSettingsPath(const std::string& beside) {
    wchar_t buf[MAX_PATH * 4];
    const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", buf, static_cast<DWORD>(std::size(buf)));
    if (n == 0 || n >= std::size(buf)) return beside;
    return win32::Narrow(std::wstring(buf, n)) + "\\Sliverton\\sliverton.ini";
}

bool ReadWhole(const std::string& path, std::string& out, DWORD& err) {
    out.clear();
    std::wstring wide;
    if (!win32::Widen(path, wide)) {
        err = ERROR_INVALID_NAME;
        return false;
    }
    win32::Handle h(::CreateFileW(wide.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid()) {
        err = ::GetLastError();
        return false;
    }
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h.Get(), buf, sizeof buf, &n, nullptr)) {
            err = ::GetLastError();
            return false;
        }
        if (n == 0) return true;
        out.append(buf, n);
    }
}

void MakeParents(const std::string& dir) {
    if (dir.empty() || dir == "." || Attributes(dir) != INVALID_FILE_ATTRIBUTES) return;
    const std::string parent = DirName(dir);
    if (parent != dir) MakeParents(parent);
    std::wstring wide;
    if (win32::Widen(dir, wide)) ::CreateDirectoryW(wide.c_str(), nullptr);
}

// The identity of an existing file or folder: volume serial number and file index.
struct Identity {
    bool known = false;
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const std::string& path) {
    Identity id;
    std::wstring wide;
    if (!win32::Widen(path, wide)) return id;
    // Attributes only, so nothing is locked; FILE_FLAG_BACKUP_SEMANTICS opens a folder too.
    win32::Handle h(::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (h.Valid() && ::GetFileInformationByHandle(h.Get(), &info))
        id = {true, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return id;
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
    const std::size_t slash = name.find_last_of("\\/:");
    const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    if (leaf.empty() || !win32::Widen(leaf, p.leaf)) return p;
    std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    p.file = IdentityOf(dir);
    ::CharUpperBuffW(p.leaf.data(), static_cast<DWORD>(p.leaf.size()));
    return p;
}

// A writer marks its temporary file with its own name in this stream from
// creation until just before the replacement: a file of the temporaries'
// pattern without it was not made by us (a copy's target, say) and is never
// removed. Where the file system keeps no streams, nothing is marked and a
// killed writer's file stays.
constexpr const char* kTemporaryMark = ":sliverton.temporary";

void Mark(const std::string& tmp, const std::string& leaf) {
    std::wstring stream;
    if (!win32::Widen(tmp + kTemporaryMark, stream)) return;
    const win32::Handle h(::CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD n = 0;
    if (h.Valid()) ::WriteFile(h.Get(), leaf.data(), static_cast<DWORD>(leaf.size()), &n, nullptr);
}

void Unmark(const std::string& tmp) {
    std::wstring stream;
    if (win32::Widen(tmp + kTemporaryMark, stream)) ::DeleteFileW(stream.c_str());
}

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

// Removes the temporary files a writer killed mid-write left beside `path`:
// only those marked as ours. A live writer opened its own without sharing, so
// deleting that one fails and it stays.
void RemoveStaleTemporaries(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::wstring pattern;
    if (!win32::Widen(path + ".tmp*", pattern)) return;
    WIN32_FIND_DATAW found;
    const HANDLE find = ::FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> stale;
    do {
        // The pattern also matches short names; the long one decides.
        const std::string name = win32::Narrow(found.cFileName);
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsSettingsTemporary(base, name) &&
            MarkedAs(folder + name, name))
            stale.push_back(folder + name);
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    for (const std::string& name : stale) {
        std::wstring wide;
        if (win32::Widen(name, wide)) ::DeleteFileW(wide.c_str());
    }
}

}  // namespace

bool IsSettingsFile(const std::string& settingsPath, const std::string& name) {
    if (name.empty() || settingsPath.empty()) return false;
    const Place settings = PlaceOf(settingsPath);
    return settings.known() && settings == PlaceOf(name);
}

std::string PerUserSettingsPath() { return UserSettingsPath(std::string()); }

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

std::string SettingsPath(FileServices& files) {
    const std::string exe = files.ExecutablePath();
    const std::string beside = ReplaceExtensionWithIni(exe);
    // Under Program Files even when an administrator could write there.
    if (InSystemProgramFolder(exe)) return UserSettingsPath(beside);
    if (Attributes(beside) != INVALID_FILE_ATTRIBUTES) return beside;
    if (CanCreateIn(DirName(beside))) return beside;
    return UserSettingsPath(beside);
}

std::string SettingsFile::ReadString(const std::string& section, const std::string& key,
                                     const std::string& def) const {
    std::string contents;
    DWORD err = 0;
    if (!ReadWhole(path_, contents, err)) return def;
    return ProfileLookup(contents, section, key, def);
}

void SettingsFile::WriteStrings(const std::string& section, const std::vector<KeyValue>& values) {
    auto fail = [&](DWORD err) {
        throw SettingsWriteError("Cannot write to settings file " + path_ + ": " + win32::ErrorMessage(err));
    };

    std::wstring widePath;
    if (!win32::Widen(path_, widePath)) fail(ERROR_INVALID_NAME);

    std::string contents;
    DWORD err = 0;
    bool existed = false;
    const DWORD attributes = ::GetFileAttributesW(widePath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // An existing file we cannot read would lose its other contents if
        // replaced, and one made read-only must stay as it is.
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) fail(ERROR_DIRECTORY);
        if (attributes & FILE_ATTRIBUTE_READONLY) fail(ERROR_ACCESS_DENIED);
        if (!ReadWhole(path_, contents, err)) fail(err);
        existed = true;
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND && ::GetLastError() != ERROR_PATH_NOT_FOUND) {
        fail(::GetLastError());
    }

    std::string updated = contents;
    for (const auto& [key, value] : values) updated = ProfileUpdate(updated, section, key, value);
    if (existed && updated == contents) return;

    // The new contents go to a temporary file beside the old one and replace
    // it in one step, so a crash or a full disk never leaves a torn file.
    MakeParents(DirName(path_));
    RemoveStaleTemporaries(path_);
    std::random_device rd;
    std::wstring tmp;
    win32::Handle h;
    std::string tmpName;
    for (int attempt = 0; attempt < 100 && !h.Valid(); ++attempt) {
        tmpName = path_ + ".tmp" + std::to_string(rd() % 1000000u);
        if (!win32::Widen(tmpName, tmp)) fail(ERROR_INVALID_NAME);
        h = win32::Handle(::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.Valid() && ::GetLastError() != ERROR_FILE_EXISTS) fail(::GetLastError());
    }
    if (!h.Valid()) fail(ERROR_FILE_EXISTS);
    const std::size_t leafAt = tmpName.find_last_of("\\/");
    Mark(tmpName, leafAt == std::string::npos ? tmpName : tmpName.substr(leafAt + 1));

    auto abandon = [&](DWORD e) {
        ::CloseHandle(h.Release());
        ::DeleteFileW(tmp.c_str());
        fail(e);
    };
    std::size_t done = 0;
    while (done < updated.size()) {
        DWORD n = 0;
        const auto ask = static_cast<DWORD>(std::min<std::size_t>(updated.size() - done, 1u << 20));
        if (!::WriteFile(h.Get(), updated.data() + done, ask, &n, nullptr) || n == 0)
            abandon(::GetLastError());
        done += n;
    }
    if (!::FlushFileBuffers(h.Get())) abandon(::GetLastError());
    if (!::CloseHandle(h.Release())) {
        const DWORD e = ::GetLastError();
        ::DeleteFileW(tmp.c_str());
        fail(e);
    }
    // Killed from here to the replacement, the file stays behind, unclaimed
    // but harmless.
    Unmark(tmpName);
    // ReplaceFileW keeps the old file's attributes and access list; a first
    // write has nothing to keep.
    if (existed && ::ReplaceFileW(widePath.c_str(), tmp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                  nullptr, nullptr))
        return;
    if (!::MoveFileExW(tmp.c_str(), widePath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD e = ::GetLastError();
        ::DeleteFileW(tmp.c_str());
        fail(e);
    }
}

}  // namespace sliverton
