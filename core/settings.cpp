// What the settings are apart from the disk: where they live beside the
// program, and the recorder a copy writes its names through.
#include "settings.h"

#include "platform.h"

namespace sliverton {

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

void SettingsNameRecorder::RecordNames(const std::string& fromName, const std::string& toName) {
    // Both in one replacement: the next start must never offer a source with
    // the target of another run.
    SettingsFile(path_).WriteStrings(kSettingsSection, {{kFromNameKey, fromName}, {kToNameKey, toName}});
}

void SettingsFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    WriteStrings(section, {{key, value}});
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
