// How the fields are filled when the window is created: from the command line,
// or, when there is none, from the names the last copy saved.
#pragma once

#include <string>

namespace sliverton {

struct CopyFields;
class FileServices;
class Host;

// Reads the arguments from `files`. With an existing file as argument 1 the
// source and, when argument 2 is not empty, both positions are taken from the
// command line; with no arguments at all the source and destination names come
// from the settings file at `settingsPath`. Sets the progress to 0 at the end.
//
// The positions are read as the command line reads them (units, hexadecimal,
// "+LENGTH" for the end) and put into their fields as decimal values. A
// position argument that is not such a number, or is negative, throws
// InvalidIntegerError with neither position filled; a missing end throws it
// with only the start filled. The progress is then left alone.
//
// Returns true when the command line gave both positions, so the slice is
// ready to copy once a target is named.
bool ApplyStartArguments(CopyFields& fields, Host& host, FileServices& files,
                         const std::string& settingsPath);

}  // namespace sliverton
