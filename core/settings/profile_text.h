// The settings file's text model: a private-profile (INI) text read and
// changed as text, with no file behind it. The settings file on disk and the
// fuzzer both work on it.
#pragma once

#include <string>

namespace sliverton {

// Looks a value up in file contents, and returns the contents with one value
// set; every other byte stays as it was.
std::string ProfileLookup(const std::string& contents, const std::string& section, const std::string& key,
                          const std::string& def);
std::string ProfileUpdate(const std::string& contents, const std::string& section, const std::string& key,
                          const std::string& value);

}  // namespace sliverton
