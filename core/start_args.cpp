#include "start_args.h"

#include <vector>

#include "host.h"
#include "numbers.h"
#include "platform.h"
#include "range_copy.h"
#include "settings.h"
#include "source_probe.h"

namespace sliverton {

void ApplyStartArguments(CopyFields& fields, Host& host, FileServices& files,
                         const std::string& settingsPath) {
    const SettingsFile settings(settingsPath);
    const std::vector<std::string> args = files.Arguments();

    if (!args.empty() && !args[0].empty() && FileExists(files, args[0])) {
        // Taken as given: the probe completes names only when the user leaves the field.
        fields.srcFile = args[0];
        if (args.size() > 1 && !args[1].empty()) {
            const std::string& from = args[1];
            const std::string to = args.size() > 2 ? args[2] : std::string();
            fields.from = from;
            fields.to = to;
            // Only a check, on the texts as given (no trimming): the copy reads
            // the fields again. A failure leaves the fields as filled above.
            static_cast<void>(StrToInt64(from));
            static_cast<void>(StrToInt64(to));
        }
    }

    if (args.empty()) {
        fields.srcFile = settings.ReadString(kSettingsSection, kFromNameKey, "");
        fields.destFile = settings.ReadString(kSettingsSection, kToNameKey, "");
    }

    host.Progress(0);
}

}  // namespace sliverton
