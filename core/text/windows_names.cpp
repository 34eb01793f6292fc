#include "text/windows_names.h"

#include <array>

#include "os/path_parts.h"
#include "text/ascii.h"

namespace sliverton {

namespace {

// A port's number: a digit, or the superscript one, two or three (in UTF-8),
// which Windows reads as those digits.
bool IsPortNumber(std::string_view s) {
    if (s.size() == 1) return s[0] >= '0' && s[0] <= '9';
    return s == "\xC2\xB9" || s == "\xC2\xB2" || s == "\xC2\xB3";
}

}  // namespace

bool IsWindowsDeviceName(std::string_view path) {
    std::string_view name = path;
    name.remove_prefix(LeafStart(name, "\\/"));
    // A drive without a folder ("C:aux"), then a stream after the name ("aux:x").
    if (name.size() >= 2 && name[1] == ':' && AsciiUpper(name[0]) >= 'A' && AsciiUpper(name[0]) <= 'Z')
        name.remove_prefix(2);
    name = name.substr(0, name.find(':'));
    // The system reads the name up to its first dot, without trailing blanks.
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);

    static constexpr std::array<std::string_view, 4> kDevices{"CON", "PRN", "AUX", "NUL"};
    for (std::string_view device : kDevices)
        if (EqualIgnoringAsciiCase(name, device)) return true;
    return name.size() > 3 &&
           (EqualIgnoringAsciiCase(name.substr(0, 3), "COM") ||
            EqualIgnoringAsciiCase(name.substr(0, 3), "LPT")) &&
           IsPortNumber(name.substr(3));
}

}  // namespace sliverton
