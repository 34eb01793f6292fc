#include "window/start_args.h"

#include <cstdint>
#include <vector>

#include "copy/copy_fields.h"
#include "os/errors.h"
#include "os/host.h"
#include "os/platform.h"
#include "settings/settings.h"
#include "text/numbers.h"
#include "text/offsets.h"
#include "window/source_probe.h"

namespace sliverton {

namespace {

void RefuseNegative(const std::string& text, std::int64_t value) {
    if (value < 0)
        throw InvalidIntegerError("'" + text + "' is not a valid position: a position can't be negative");
}

// The two positions of arguments 2 and 3 as the command line reads them
// (units, hexadecimal, "+LENGTH" for the end), so the same words give the same
// slice in both programs, and what it refuses is told in its words. The fields
// show their values in decimal, the only spelling they hold; a field given
// anything else would keep some of its digits and copy a slice nobody asked
// for. So when either argument is refused, both fields are left empty; only a
// missing end leaves the start shown.
void ApplyPositions(CopyFields& fields, const std::string& fromText, const std::string& toText) {
    fields.from.clear();
    fields.to.clear();
    const std::int64_t from = ParseSliceStart(fromText);
    RefuseNegative(fromText, from);
    if (Trim(toText).empty()) {
        fields.from = std::to_string(from);
        throw InvalidIntegerError("TO is missing: the slice needs an end after FROM");
    }
    const std::int64_t to = ParseSlice(fromText, toText).to;
    RefuseNegative(toText, to);
    fields.from = std::to_string(from);
    fields.to = std::to_string(to);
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
            ApplyPositions(fields, args[1], args.size() > 2 ? args[2] : std::string());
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
