// Writes both names to a settings file over and over, each time with new
// values, until it is killed. The fault suite kills it at random moments and
// checks that the file is never torn.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "settings/settings.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: settings_hammer SETTINGS-FILE TAG\n");
        return 64;
    }
    sliverton::SettingsFile settings(argv[1]);
    const std::string tag = argv[2];
    // Tells the killer that start-up is over and the writes begin, so its
    // random delay falls among the writes whatever start-up costs.
    if (::write(STDOUT_FILENO, "r", 1) != 1) return 1;
    for (unsigned long i = 0;; ++i) {
        const std::string n = tag + "-" + std::to_string(i);
        settings.WriteString(sliverton::kSettingsSection, sliverton::kFromNameKey, n + "-from");
        settings.WriteString(sliverton::kSettingsSection, sliverton::kToNameKey, n + "-to");
    }
}
