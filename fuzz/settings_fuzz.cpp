// The settings reader and writer on arbitrary file contents. The input is
// text: a section line, a key line, a value line, a second section and key
// line, then the file's contents. Names keep only the characters a program's
// own section and key names use; the value and the contents are any bytes.
//
// What must hold, whatever the contents:
//   - reading never crashes and gives at most 2047 characters, never ending
//     inside one;
//   - after writing a value, reading gives it back as the reader cleans values:
//     line breaks as blanks, blanks around it and everything from a NUL on
//     dropped, one pair of matching quotes removed, cut at 2047 characters;
//   - writing keeps every other byte: either nothing of the old contents is
//     taken away (lines were added), or the change sits inside one line;
//   - any other key reads as before;
//   - writing the same value again changes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kept_bytes.h"
#include "settings/profile_text.h"
#include "settings/settings.h"

namespace {

// Cannot come back from a lookup: no value holds a line break.
const std::string kMissing = "\n<missing>";

std::string Name(std::string_view raw, const char* fallback) {
    std::string name;
    for (char c : raw) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '.' || c == '-';
        if (ok) name += c;
    }
    return name.empty() ? fallback : name;
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view Blanks(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
}

std::string ReadBack(std::string value) {
    for (char& c : value)
        if (c == '\r' || c == '\n') c = ' ';
    std::string_view v = Blanks(value);
    if (std::size_t nul = v.find('\0'); nul != std::string_view::npos) v = Blanks(v.substr(0, nul));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return sliverton::CutAtCharacters(std::string(v), sliverton::kMaxValueCharacters);
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "settings fuzz: %s\n", what);
    std::abort();
}

// Splits off the text up to the next '\n'.
std::string_view NextLine(std::string_view& in) {
    const std::size_t nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    in.remove_prefix(nl == std::string_view::npos ? in.size() : nl + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string section = Name(NextLine(in), "Setup");
    const std::string key = Name(NextLine(in), "FromName");
    const std::string value(NextLine(in));
    const std::string section2 = Name(NextLine(in), "Other");
    const std::string key2 = Name(NextLine(in), "ToName");
    const std::string contents(in);

    using sliverton::ProfileLookup;
    using sliverton::ProfileUpdate;

    const std::string before = ProfileLookup(contents, section, key, kMissing);
    if (before != kMissing && (before.size() > 4 * sliverton::kMaxValueCharacters ||
                               sliverton::CutAtCharacters(before, sliverton::kMaxValueCharacters) != before))
        Fail("a value longer than 2047 characters");
    const std::string otherBefore = ProfileLookup(contents, section2, key2, kMissing);

    const std::string updated = ProfileUpdate(contents, section, key, value);
    if (ProfileLookup(updated, section, key, kMissing) != ReadBack(value))
        Fail("the value written does not read back");
    if (!sliverton::test::KeptEveryOtherByte(contents, updated)) Fail("bytes beyond one line changed");
    if (!(SameName(section, section2) && SameName(key, key2)) &&
        ProfileLookup(updated, section2, key2, kMissing) != otherBefore)
        Fail("another key changed");

    if (ProfileUpdate(updated, section, key, value) != updated)
        Fail("writing the same value again changed the file");
    return 0;
}
