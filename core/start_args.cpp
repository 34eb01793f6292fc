#include "start_args.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "copy_fields.h"
#include "errors.h"
#include "host.h"
#include "numbers.h"
#include "platform.h"
#include "settings.h"
#include "source_probe.h"

namespace sliverton {

namespace {

// What a position field shows for an argument of a value of 0 or more. The
// field holds digits only, so anything else would lose characters on the way
// in and silently become another offset.
std::string FieldText(const std::string& arg, std::int64_t value) {
    const bool digitsOnly =
        !arg.empty() && std::all_of(arg.begin(), arg.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digitsOnly && arg.size() <= kPositionFieldDigits) return arg;
    return std::to_string(value);
}

}  // namespace

bool ApplyStartArguments(CopyFields& fields, Host& host, FileServices& files,
                         const std::string& settingsPath) {
    const SettingsFile settings(settingsPath);
    const std::vector<std::string> args = files.Arguments();
    bool sliceGiven = false;

    if (!args.empty() && !args[0].empty() && FileExists(files, args[0])) {
        // Taken as given: the probe completes names only when the user leaves the field.
        fields.srcFile = args[0];
        if (args.size() > 1 && !args[1].empty()) {
            const std::string& from = args[1];
            const std::string to = args.size() > 2 ? args[2] : std::string();
            const std::string fromBefore = fields.from;
            const std::string toBefore = fields.to;
            fields.from = from;
            fields.to = to;
            // Converted on the texts as given (no trimming). A failure leaves
            // the fields as filled above; the copy reads the fields again.
            auto position = [&](const std::string& text) {
                const std::int64_t value = StrToInt64(text);
                if (value < 0) {
                    fields.from = fromBefore;
                    fields.to = toBefore;
                    throw InvalidIntegerError("'" + text +
                                              "' is not a valid position: a position can't be negative");
                }
                return FieldText(text, value);
            };
            fields.from = position(from);
            fields.to = position(to);
            sliceGiven = true;
        }
    }

    if (args.empty()) {
        fields.srcFile = settings.ReadString(kSettingsSection, kFromNameKey, "");
        fields.destFile = settings.ReadString(kSettingsSection, kToNameKey, "");
    }

    host.Progress(0);
    return sliceGiven;
}

}  // namespace sliverton
