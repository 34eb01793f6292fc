// The names Windows keeps for its devices, which no file can have there.
#pragma once

#include <string_view>

namespace sliverton {

// Whether the last component of `path` is a name Windows takes for a device
// rather than a file: CON, PRN, AUX, NUL, COM0-9 or LPT0-9 in any case, with
// or without an extension, trailing dots or blanks ("aux.txt", "Com1 .log",
// "nul..", "C:prn"). Only the name is judged: the device forms "\\.\" and
// "\\?\", which name a device or a file on purpose, are the caller's to tell.
bool IsWindowsDeviceName(std::string_view path);

}  // namespace sliverton
