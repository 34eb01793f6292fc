#include "settings/profile_text.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "text/ascii.h"

namespace sliverton {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// One line of the file: [begin, end) is its text, [end, next) its line break
// (LF, CRLF or a lone CR; empty on a last line without one).
struct Line {
    std::size_t begin, end, next;
};

std::vector<Line> SplitLines(const std::string& s) {
    std::vector<Line> lines;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t e = i;
        while (e < s.size() && s[e] != '\n' && s[e] != '\r') ++e;
        std::size_t n = e;
        if (n < s.size()) n += (s[n] == '\r' && n + 1 < s.size() && s[n + 1] == '\n') ? 2 : 1;
        lines.push_back({i, e, n});
        i = n;
    }
    return lines;
}

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;     // section or key name, trimmed
    std::size_t valuePos = 0;  // for keys: offset in the line just after '='
};

Parsed ParseLine(std::string_view line, bool first) {
    Parsed p;
    // A UTF-8 byte order mark in front of the first line is not part of it.
    std::size_t skipped = 0;
    if (first && line.substr(0, 3) == "\xEF\xBB\xBF") {
        line.remove_prefix(3);
        skipped = 3;
    }
    std::string_view t = TrimBlanks(line);
    if (t.empty() || t.front() == ';') return p;
    if (t.front() == '[') {
        std::size_t close = t.find(']');
        if (close == std::string_view::npos) return p;
        p.kind = Kind::Section;
        p.name = TrimBlanks(t.substr(1, close - 1));
        return p;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return p;
    p.kind = Kind::Key;
    p.name = TrimBlanks(line.substr(0, eq));
    p.valuePos = skipped + eq + 1;
    return p;
}

std::string CleanValue(std::string_view raw) {
    std::string_view v = TrimBlanks(raw);
    if (std::size_t nul = v.find('\0'); nul != std::string_view::npos) v = TrimBlanks(v.substr(0, nul));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// Where a key's line is: the first section of that name holding the key.
struct Found {
    bool sectionFound = false;
    std::size_t keyLine = SIZE_MAX;  // index into lines
    std::size_t sectionEnd = 0;      // index of the last non-blank line of the first such section
    std::size_t valueAbs = 0;        // absolute offset of the value
};

Found Locate(const std::string& contents, const std::vector<Line>& lines, std::string_view section,
             std::string_view key) {
    Found f;
    bool inSection = false, inFirst = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view text(contents.data() + lines[i].begin, lines[i].end - lines[i].begin);
        Parsed p = ParseLine(text, i == 0);
        if (p.kind == Kind::Section) {
            bool match = EqualIgnoringAsciiCase(p.name, section);
            inFirst = match && !f.sectionFound;
            if (inFirst) {
                f.sectionFound = true;
                f.sectionEnd = i;
            }
            inSection = match;
            continue;
        }
        if (inFirst && !TrimBlanks(text).empty()) f.sectionEnd = i;
        if (inSection && p.kind == Kind::Key && EqualIgnoringAsciiCase(p.name, key)) {
            f.keyLine = i;
            f.valueAbs = lines[i].begin + p.valuePos;
            return f;
        }
    }
    return f;
}

std::string LineBreakOf(const std::string& contents, const std::vector<Line>& lines,
                        const std::string& newLineBreak) {
    for (const Line& l : lines)
        if (l.next > l.end) return contents.substr(l.end, l.next - l.end);
    return newLineBreak;
}

// The valid UTF-8 forms by their first byte: the sequence's length and the
// range its second byte lies in, which keeps out overlong forms, surrogates
// and values past U+10FFFF.
struct Utf8Form {
    unsigned char first, last;
    std::size_t length;
    unsigned char low, high;
};
constexpr Utf8Form kUtf8Forms[] = {
    {0x00, 0x7F, 1, 0x00, 0xFF}, {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF}, {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

bool InRange(char c, unsigned char low, unsigned char high) {
    const auto b = static_cast<unsigned char>(c);
    return b >= low && b <= high;
}

// The length of the valid UTF-8 sequence at the start of `s`, 0 when none is.
std::size_t SequenceAt(std::string_view s) {
    const auto form = std::find_if(std::begin(kUtf8Forms), std::end(kUtf8Forms),
                                   [&s](const Utf8Form& f) { return InRange(s[0], f.first, f.last); });
    if (form == std::end(kUtf8Forms)) return 0;
    if (form->length == 1) return 1;
    if (s.size() < form->length || !InRange(s[1], form->low, form->high)) return 0;
    const auto rest = s.substr(2, form->length - 2);
    return std::all_of(rest.begin(), rest.end(), [](char c) { return InRange(c, 0x80, 0xBF); }) ? form->length
                                                                                                : 0;
}

}  // namespace

bool IsUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceAt(text.substr(at));
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string CutAtCharacters(std::string text, std::size_t max) {
    std::size_t at = 0;
    for (std::size_t count = 0; count < max && at < text.size(); ++count)
        at += std::max<std::size_t>(SequenceAt(std::string_view(text).substr(at)), 1);
    text.resize(at);
    return text;
}

std::string ProfileLookupWhole(const std::string& contents, const std::string& section,
                               const std::string& key, const std::string& def) {
    std::vector<Line> lines = SplitLines(contents);
    Found f = Locate(contents, lines, section, key);
    if (f.keyLine == SIZE_MAX) return def;
    const Line& l = lines[f.keyLine];
    return CleanValue(std::string_view(contents).substr(f.valueAbs, l.end - f.valueAbs));
}

std::string ProfileLookup(const std::string& contents, const std::string& section, const std::string& key,
                          const std::string& def) {
    return CutAtCharacters(ProfileLookupWhole(contents, section, key, def), kMaxValueCharacters);
}

std::string ProfileUpdate(const std::string& contents, const std::string& section, const std::string& key,
                          const std::string& value, const std::string& newLineBreak) {
    // A line break inside the value would split the file.
    std::string v = value;
    std::replace(v.begin(), v.end(), '\r', ' ');
    std::replace(v.begin(), v.end(), '\n', ' ');

    std::vector<Line> lines = SplitLines(contents);
    Found f = Locate(contents, lines, section, key);
    if (f.keyLine != SIZE_MAX) {
        // The blanks between "=" and the old value are the user's layout; keep them.
        const Line& l = lines[f.keyLine];
        // The new value's own leading blanks would be dropped on reading anyway;
        // leaving them out keeps a rewrite of the same value byte-identical.
        std::size_t at = f.valueAbs;
        while (at < l.end && IsSpace(contents[at])) ++at;
        std::size_t lead = 0;
        while (lead < v.size() && IsSpace(v[lead])) ++lead;
        return contents.substr(0, at) + v.substr(lead) + contents.substr(l.end);
    }

    const std::string eol = LineBreakOf(contents, lines, newLineBreak);
    const std::string entry = key + "=" + v;
    if (f.sectionFound) {
        const Line& last = lines[f.sectionEnd];
        std::string out = contents.substr(0, last.next);
        if (last.next == last.end) out += eol;  // the section ends the file without a line break
        out += entry + eol;
        out += contents.substr(last.next);
        return out;
    }
    std::string out = contents;
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += eol;
    out += "[" + section + "]" + eol + entry + eol;
    return out;
}

}  // namespace sliverton
