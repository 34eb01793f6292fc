// What leaving the source field does: complete a bare name with the current
// directory, check the file, and set the two positions up for a whole-file copy.
#pragma once

#include <cstdint>
#include <string>

namespace sliverton {

struct CopyFields;
class FileServices;
class Host;

// Drops every `c` that follows another `c`, and any run of `c` at the start.
std::string CollapseRepeats(char c, const std::string& s);

// The full 64-bit size of what `name` denotes; 0 when nothing is found.
std::int64_t QueryFileSize(FileServices& files, const std::string& name);

// True when `name` denotes an existing file; a directory does not count.
bool FileExists(FileServices& files, const std::string& name);

// Completes a source name that has no separator with the current directory,
// puts the file's size into "to" and "0" into "from". A missing source or an
// empty file gets a "Problem." notice; a missing one leaves "to" as it was.
void ProbeSource(CopyFields& fields, Host& host, FileServices& files);

}  // namespace sliverton
