// The settings file's text model: a private-profile (INI) text read and
// changed as text, with no file behind it. The settings file on disk and the
// fuzzer both work on it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sliverton {

// The longest value a lookup gives, in characters.
inline constexpr std::size_t kMaxValueCharacters = 2047;

// Whether `text` is valid UTF-8 throughout (no overlong forms, no surrogates).
bool IsUtf8(std::string_view text);

// `text` cut after its first `max` characters, never inside one: a valid
// UTF-8 sequence is one character, any other byte one of its own.
std::string CutAtCharacters(std::string text, std::size_t max);

// Looks a value up in file contents: its bytes, cut at kMaxValueCharacters
// characters (ProfileLookupWhole: uncut, for a reader that first turns them
// into text).
std::string ProfileLookup(const std::string& contents, const std::string& section, const std::string& key,
                          const std::string& def);
std::string ProfileLookupWhole(const std::string& contents, const std::string& section,
                               const std::string& key, const std::string& def);

// The contents with one value set; every other byte stays as it was. Lines
// added end as the contents' first line does, or with `newLineBreak` when no
// line of them ends.
std::string ProfileUpdate(const std::string& contents, const std::string& section, const std::string& key,
                          const std::string& value, const std::string& newLineBreak = "\n");

}  // namespace sliverton
