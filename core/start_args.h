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
// A position argument that is not a number throws InvalidIntegerError with the
// fields as filled so far, and the progress is then left alone.
void ApplyStartArguments(CopyFields& fields, Host& host, FileServices& files,
                         const std::string& settingsPath);

}  // namespace sliverton
