/*
 * Stores source and destination names through a short-lived accessor, and checks destinations
 * against the same path.
 */
#include "settings.h"

namespace sliverton {

// Catches nothing, so a SettingsWriteError from a write reaches the caller.
void SettingsNameRecorder::RecordNames(const std::string& fromName, const std::string& toName) {
    SettingsFile settings(path_);
    settings.WriteString(kSettingsSection, kFromNameKey, fromName);
    settings.WriteString(kSettingsSection, kToNameKey, toName);
}

bool SettingsNameRecorder::KeepsNamesIn(const std::string& name) { return IsSettingsFile(path_, name); }

}  // namespace sliverton
