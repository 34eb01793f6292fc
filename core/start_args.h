// How the fields are filled when the window is created: from the command line,
// or, when there is none, from the names the last copy saved.
#pragma once

#include <cstddef>
#include <string>

namespace sliverton {

struct CopyFields;
class FileServices;
class Host;

// The digit positions of a position field.
inline constexpr std::size_t kPositionFieldDigits = 20;

// Reads the arguments from `files`. With an existing file as argument 1 the
// source and, when argument 2 is not empty, both positions are taken from the
// command line; with no arguments at all the source and destination names come
// from the settings file at `settingsPath`. Sets the progress to 0 at the end.
//
// A position is put into its field as a text the field can show: digits that
// fit its positions as given, any other spelling of a value (hexadecimal, a
// sign, more digits) as that value in decimal. A position argument that is not
// a number throws InvalidIntegerError with the fields as filled so far; one
// that is negative throws it too, with neither position filled. The progress
// is then left alone.
//
// Returns true when the command line gave both positions, so the slice is
// ready to copy once a target is named.
bool ApplyStartArguments(CopyFields& fields, Host& host, FileServices& files,
                         const std::string& settingsPath);

}  // namespace sliverton
