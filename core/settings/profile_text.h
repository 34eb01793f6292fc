// The settings file's text model: a private-profile (INI) text read and
// changed as text, with no file behind it. The settings file on disk and the
// fuzzer both work on it. The text is read as it streams past, a line at a
// time, so a file of any size costs a bounded amount of memory; a line is
// judged by its first MiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sliverton {

// The longest value a lookup gives, in characters.
inline constexpr std::size_t kMaxValueCharacters = 2047;

// Whether `text` is valid UTF-8 throughout (no overlong forms, no surrogates).
bool IsUtf8(std::string_view text);

// `text` cut after its first `max` characters, never inside one: a valid
// UTF-8 sequence is one character, any other byte one of its own.
std::string CutAtCharacters(std::string text, std::size_t max);

// The bytes of a profile in order: up to `n` of them at `to`, `got` 0 at the
// end; false when a read failed.
using ProfileSource = std::function<bool(char* to, std::size_t n, std::size_t& got)>;
// Takes the next bytes of a rewritten profile; false when they can't be kept.
using ProfileSink = std::function<bool(std::string_view bytes)>;

// What one pass over a profile found for some keys of one section.
struct ProfileScan {
    struct Key {
        bool found = false;
        std::string value;          // as read: trimmed, unquoted, uncut
        std::uint64_t valueAt = 0;  // where its text starts, after the blanks behind "="
        std::uint64_t lineEnd = 0;
        std::string text;  // [valueAt, lineEnd), when the line was held whole
        bool textWhole = false;
    };
    std::vector<Key> keys;
    bool sectionFound = false;
    std::uint64_t sectionEnd = 0;  // after the last non-blank line of the first such section
    bool sectionEndsBare = false;  // that line ends the file without a line break
    std::string lineBreak;         // the file's first; empty when no line ends
    std::uint64_t size = 0;
    bool endsBare = false;  // the last line has no line break
};

// Reads the profile to its end, or with `untilFound` until every key is
// found. When a section appears twice, the first one holding a key wins.
// False when a read failed.
bool ScanProfile(const ProfileSource& in, std::string_view section, const std::vector<std::string>& keys,
                 bool untilFound, ProfileScan& scan);

// One change to a profile's bytes: [at, end) becomes `text`.
struct ProfileEdit {
    std::uint64_t at, end;
    std::string text;
};

// The changes that give the scanned keys `values` (one each, in order), as
// setting them one after the other would: a key found keeps its line and the
// blanks before its value, a missing one goes at the end of the first such
// section, or a new section at the end of the file. None when the profile
// holds those values already. Lines added end as the text's first line does,
// or with `newLineBreak` when no line of it ends.
std::vector<ProfileEdit> ProfileEdits(const ProfileScan& scan, std::string_view section,
                                      const std::vector<std::string>& keys,
                                      const std::vector<std::string>& values,
                                      const std::string& newLineBreak = "\n");

// The profile as it is read, with the edits (in order, apart) made. False when
// a read or the sink failed.
bool CopyWithEdits(const ProfileSource& in, const std::vector<ProfileEdit>& edits, const ProfileSink& out);

// The same on a text held in memory: looks a value up (its bytes, cut at
// kMaxValueCharacters characters; ProfileLookupWhole: uncut, for a reader
// that first turns them into text), or returns the text with one value set;
// every other byte stays as it was.
std::string ProfileLookup(const std::string& contents, const std::string& section, const std::string& key,
                          const std::string& def);
std::string ProfileLookupWhole(const std::string& contents, const std::string& section,
                               const std::string& key, const std::string& def);
std::string ProfileUpdate(const std::string& contents, const std::string& section, const std::string& key,
                          const std::string& value, const std::string& newLineBreak = "\n");

}  // namespace sliverton
