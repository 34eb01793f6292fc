// The settings file: a private-profile (INI) file beside the executable that
// remembers the last source and destination names.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "copy/copy_fields.h"

namespace sliverton {

class FileServices;

inline constexpr const char* kSettingsSection = "Setup";
inline constexpr const char* kFromNameKey = "FromName";
inline constexpr const char* kToNameKey = "ToName";

// The executable's path with its extension replaced by ".ini" (a name without
// an extension gets ".ini" appended). When that file neither exists nor can
// be created in its folder, or the executable is installed in a system
// program folder, $XDG_CONFIG_HOME/sliverton/sliverton.ini
// (default ~/.config/sliverton/sliverton.ini) is used instead. Empty when an
// installed program's user has no home folder: nothing can be kept then.
std::string SettingsPath(FileServices& files);

// True for an executable in /usr/bin, /usr/local/bin and the like, or in the
// folder this build installs its programs to; links are resolved first.
bool InSystemProgramFolder(const std::string& exePath);

// The extension rule alone: "/opt/x/sliverton" -> "/opt/x/sliverton.ini",
// "/a.b/tool.exe" -> "/a.b/tool.ini".
std::string ReplaceExtensionWithIni(const std::string& exePath);

// Whether `name` leads to the settings file at `settingsPath`: the same file
// under any spelling or link, or, while neither exists, the same name in the
// same folder. A copy into it would be lost when the settings are replaced.
bool IsSettingsFile(const std::string& settingsPath, const std::string& name);

// Whether `name` (a name in the settings file's folder) is one of the
// temporary files a write of the settings file named `fileName` makes:
// "<fileName>.tmp" and one to six digits. A writer killed before its rename
// leaves one behind; the next write removes those no live writer holds.
bool IsSettingsTemporary(const std::string& fileName, const std::string& name);

// The settings file in the user's own folder, where an installed window keeps
// its names: $XDG_CONFIG_HOME/sliverton/sliverton.ini on POSIX systems,
// %APPDATA%\Sliverton\sliverton.ini on Windows; on POSIX systems with the
// variables unset, under the home the user database gives. Empty when there
// is none.
std::string PerUserSettingsPath();

// The files the window beside the program at `exePath` may keep its names in:
// its file beside it and the one in the user's folder. Which of them it uses
// depends on where it is installed and on what the folder allows at the
// time, so both count.
std::vector<std::string> WindowSettingsPaths(const std::string& exePath);

// An accessor bound to one path. Creating it does not touch the disk; every
// read goes to the file, every write replaces the file on disk at once.
class SettingsFile {
public:
    explicit SettingsFile(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    // The stored value or `def` when the file, the section or the key is
    // missing or unreadable. At most 2047 characters.
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // Several values of one section in one reading of the file, each as ReadString gives it.
    std::vector<std::string> ReadStrings(const std::string& section, const std::vector<std::string>& keys,
                                         const std::string& def) const;

    // Stores the value, creating the file, section or key as needed and
    // keeping every other byte of the file, its owner, group and mode. The
    // file is read twice, to find the value and to copy it through, never
    // held whole. When
    // the path is a symbolic link, the file it leads to is replaced and the
    // link kept. Throws SettingsWriteError.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);

    // Stores several values of one section in one replacement of the file, so
    // a reader finds either all of them or none, even if the writer is killed.
    using KeyValue = std::pair<std::string, std::string>;
    void WriteStrings(const std::string& section, const std::vector<KeyValue>& values);

private:
    std::string path_;
};

// Records the names in the settings file at a path.
class SettingsNameRecorder : public NameRecorder {
public:
    explicit SettingsNameRecorder(std::string path) : path_(std::move(path)) {}
    void RecordNames(const std::string& fromName, const std::string& toName) override;
    bool KeepsNamesIn(const std::string& name) override;

private:
    std::string path_;
};

// For a front end that keeps no names itself but must not overwrite the
// window's (the command line): records nothing, and refuses a destination
// that is one of the WindowSettingsPaths of the program `files` run. They
// are found at the first check: a run that makes none never asks.
class SettingsGuard : public NameRecorder {
public:
    explicit SettingsGuard(FileServices& files) : files_(files) {}
    void RecordNames(const std::string&, const std::string&) override {}
    bool KeepsNamesIn(const std::string& name) override;

private:
    FileServices& files_;
    std::optional<std::vector<std::string>> paths_;
};

}  // namespace sliverton
