// The settings file's flow, written once: where it lives, how it is read,
// refused, updated and replaced. What differs per OS is in settings_system.h.
#include "settings/settings.h"

#include <random>

#include "os/errors.h"
#include "os/platform.h"
#include "settings/profile_text.h"
#include "settings/settings_system.h"

namespace sliverton {

namespace settings_system {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of(kPathSeparators);
    if (slash == std::string::npos) return ".";
    // A root keeps its separator ("/", "\", "C:\"): without it, it names something else.
    if (slash == 0 || (kPathSeparator == '\\' && slash == 2 && path[1] == ':'))
        return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
    const std::size_t slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace settings_system

namespace sys = settings_system;

namespace {

// The first failure to make one of them, so the error box names the real
// cause (a read-only disk) rather than the missing folder it leaves.
sys::Error MakeParents(const std::string& folder) {
    if (folder.empty() || folder == "." || sys::Exists(folder)) return 0;
    if (const std::string parent = sys::FolderOf(folder); parent != folder)
        if (const sys::Error err = MakeParents(parent)) return err;
    return sys::MakeFolder(folder);
}

// Removes the temporaries a writer killed mid-write left beside `file`: only
// those it marked as its own, so a file that merely looks like one (a copy's
// target, say) stays.
void RemoveAbandonedTemporaries(const std::string& file) {
    const std::string base = sys::LeafOf(file);
    for (const std::string& path : sys::EntriesBeside(file)) {
        const std::string leaf = sys::LeafOf(path);
        if (IsSettingsTemporary(base, leaf)) sys::RemoveIfAbandoned(path, leaf);
    }
}

}  // namespace

std::string settings_system::TemporaryName(const std::string& file) {
    std::random_device rd;
    return file + ".tmp" + std::to_string(rd() % 1000000u);
}

std::string ReplaceExtensionWithIni(const std::string& exePath) {
    std::size_t slash = exePath.find_last_of(kNameBoundaries);
    std::size_t dot = exePath.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return exePath.substr(0, dot) + ".ini";
    return exePath + ".ini";
}

bool IsSettingsTemporary(const std::string& fileName, const std::string& name) {
    const std::string prefix = fileName + ".tmp";
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 6 ||
        name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

bool IsSettingsFile(const std::string& settingsPath, const std::string& name) {
    return !name.empty() && !settingsPath.empty() && sys::SamePlace(settingsPath, name);
}

std::string SettingsPath(FileServices& files) {
    const std::string exe = files.ExecutablePath();
    const std::string beside = ReplaceExtensionWithIni(exe);
    // A program installed for every user of the machine (by the package
    // manager, under Program Files) keeps no one user's names in its folder,
    // even when root or an administrator could write there. A copy run from
    // any other folder keeps its file beside it.
    const bool installed = InSystemProgramFolder(exe);
    if (!installed && (sys::Exists(beside) || sys::FolderTakesFile(beside))) return beside;
    // With no folder of the user's there is nowhere to keep them: reads find
    // nothing and a write is refused (never beside a program every user runs).
    std::string user = PerUserSettingsPath();
    return !user.empty() || installed ? user : beside;
}

std::string SettingsFile::ReadString(const std::string& section, const std::string& key,
                                     const std::string& def) const {
    std::string contents, file;
    sys::Error err = 0;
    if (sys::FileToReplace(path_, file) || !sys::ReadWhole(file, contents, err)) return def;
    // Cut once the bytes are text, so an 8-bit character counts as one.
    return CutAtCharacters(sys::TextFromFile(ProfileLookupWhole(contents, section, key, def)),
                           kMaxValueCharacters);
}

void SettingsFile::WriteStrings(const std::string& section, const std::vector<KeyValue>& values) {
    auto fail = [&](sys::Error err) {
        throw SettingsWriteError("Cannot write to settings file " + path_ + ": " + sys::Message(err));
    };
    if (path_.empty())
        throw SettingsWriteError("Cannot write to settings file: the user has no home folder to keep it in");
    std::string file;
    sys::Existing old;
    if (const sys::Error err = sys::FileToReplace(path_, file)) fail(err);
    if (const sys::Error err = sys::LookAt(file, old)) fail(err);

    std::string contents;
    if (old.exists) {
        // An existing file we cannot read would lose its other contents if
        // replaced, and one made read-only must stay as it is, even though
        // the replacement would only need its folder to be writable.
        if (old.refusal) fail(old.refusal);
        sys::Error err = 0;
        if (!sys::ReadWhole(file, contents, err)) fail(err);
    }

    std::string updated = contents;
    for (const auto& [key, value] : values)
        updated = ProfileUpdate(updated, section, key, sys::TextForFile(value), sys::NewFileLineBreak());
    if (old.exists && updated == contents) return;

    if (const sys::Error err = MakeParents(sys::FolderOf(file))) fail(err);
    RemoveAbandonedTemporaries(file);
    if (const sys::Error err = sys::ReplaceAtomically(file, updated, old)) fail(err);
}

void SettingsFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    WriteStrings(section, {{key, value}});
}

void SettingsNameRecorder::RecordNames(const std::string& fromName, const std::string& toName) {
    // Both in one replacement: the next start must never offer a source with
    // the target of another run.
    SettingsFile(path_).WriteStrings(kSettingsSection, {{kFromNameKey, fromName}, {kToNameKey, toName}});
}

bool SettingsNameRecorder::KeepsNamesIn(const std::string& name) { return IsSettingsFile(path_, name); }

std::vector<std::string> WindowSettingsPaths(const std::string& exePath) {
    // The window is "sliverton" (".exe" on Windows) in the same folder; its
    // file beside it is that name with ".ini".
    const std::size_t boundary = exePath.find_last_of(kNameBoundaries);
    const std::string folder =
        boundary == std::string::npos ? std::string() : exePath.substr(0, boundary + 1);
    std::vector<std::string> paths{folder + "sliverton.ini"};
    if (std::string user = PerUserSettingsPath(); !user.empty()) paths.push_back(std::move(user));
    return paths;
}

bool SettingsGuard::KeepsNamesIn(const std::string& name) {
    for (const std::string& path : paths_)
        if (IsSettingsFile(path, name)) return true;
    return false;
}

}  // namespace sliverton
