#include "settings/profile_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

#include "text/ascii.h"
#include "text/numbers.h"

namespace sliverton {

namespace {

// A file is read this much at a time (under Wine a read costs as much as
// 256 KiB of copying), a text in memory in far smaller pieces, which puts many
// line breaks on their edges; of a longer line only the first kMostHeld bytes
// are held.
constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kTextChunk = 4 << 10;
constexpr std::size_t kMostHeld = 1 << 20;
static_assert(kChunk <= kMostHeld && kTextChunk <= kMostHeld);

// A buffer on a page of its own: the system copies into one that is not
// aligned at a quarter of the speed.
constexpr std::align_val_t kPage{4096};
struct PageDelete {
    void operator()(char* p) const { ::operator delete[](p, kPage); }
};
using Buffer = std::unique_ptr<char[], PageDelete>;
Buffer NewBuffer(std::size_t size) { return Buffer(new (kPage) char[size]); }

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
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
    if (first && line.substr(0, 3) == kByteOrderMark) {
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

// Whether a line may be a section's name: its first character other than a
// blank is "[". Outside the section looked for, no other line matters.
bool MayBeSection(std::string_view text, bool first) {
    if (first && text.substr(0, 3) == kByteOrderMark) text.remove_prefix(3);
    for (const char c : text)
        if (!IsSpace(c)) return c == '[';
    return false;
}

// The first `a` or `b` in [p, e), or e: eight bytes at a time, since a large
// file is mostly passed over here (and Windows' C library searches one byte
// at a time).
const char* FindEither(const char* p, const char* e, char a, char b) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    const std::uint64_t aa = kOnes * static_cast<unsigned char>(a),
                        bb = kOnes * static_cast<unsigned char>(b);
    while (e - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        const std::uint64_t xa = x ^ aa, xb = x ^ bb;
        if ((((xa - kOnes) & ~xa) | ((xb - kOnes) & ~xb)) & kHighs) break;
        p += 8;
    }
    while (p < e && *p != a && *p != b) ++p;
    return p;
}

const char* FindBreak(const char* p, const char* e) { return FindEither(p, e, '\n', '\r'); }

// One line of the text: [begin, end) its text, [end, next) its line break (LF,
// CRLF or a lone CR; empty on a last line without one). `text` is the line's
// text, or its first kMostHeld bytes when it is longer (`whole` false).
struct Line {
    std::uint64_t begin = 0, end = 0, next = 0;
    std::string_view text;
    std::string_view lineBreak;
    bool whole = true;
};

// The lines of a source, one after the other, through one buffer.
class LineReader {
public:
    LineReader(const ProfileSource& in, std::size_t chunk)
        : in_(in), chunk_(chunk), buffer_(NewBuffer(chunk)) {}

    // The next line, valid until the next call; false at the end or when a read failed.
    bool Next(Line& line);
    // Passes over whole lines that can't name a section, up to one that may
    // (or one that runs on past the buffer, for Next to read): most of a
    // large file is passed over here, a search for "[" at a time.
    void SkipToSection();
    // Whether the text read so far ends with a line break (an empty one does not).
    bool EndsWithBreak() const { return last_ == '\n' || last_ == '\r'; }
    bool Failed() const { return failed_; }
    // Where the next line starts (the text's size, at the end).
    std::uint64_t Offset() const { return base_ + pos_; }

private:
    bool Fill();
    void Hold(const char* p, std::size_t n, Line& line);
    bool EndAtBreak(Line& line, const char* start, std::size_t n, bool runsOn);

    const ProfileSource& in_;
    std::size_t chunk_;
    Buffer buffer_;
    std::size_t pos_ = 0, len_ = 0;
    std::uint64_t base_ = 0;  // the offset of buffer_[0]
    std::string held_;        // a line that runs on from one buffer into the next
    char last_ = 0;           // the last byte read
    bool failed_ = false, ended_ = false;
};

// The next bytes, once those in the buffer are used; false at the end or on failure.
bool LineReader::Fill() {
    base_ += len_;
    pos_ = len_ = 0;
    if (ended_ || failed_) return false;
    std::size_t got = 0;
    if (!in_(buffer_.get(), chunk_, got)) {
        failed_ = true;
        return false;
    }
    len_ = std::min(got, chunk_);
    ended_ = len_ == 0;
    if (!ended_) last_ = buffer_[len_ - 1];
    return !ended_;
}

bool IsBreak(char c) { return c == '\n' || c == '\r'; }

// Where the line of the "[" at `k` starts when only blanks come before it
// there, npos otherwise. A byte other than a blank comes before it in `b`.
std::size_t SectionLineStart(const char* b, std::size_t k) {
    std::size_t start = k;
    while (IsSpace(b[start - 1])) --start;
    return IsBreak(b[start - 1]) ? start : std::string::npos;
}

// The start of the last line that starts in (from, end], or `from`.
std::size_t LastLineStart(const char* b, std::size_t from, std::size_t end) {
    while (end > from && !IsBreak(b[end - 1])) --end;
    return end;
}

void LineReader::SkipToSection() {
    if (pos_ == len_ && !Fill()) return;
    const char* b = buffer_.get();
    std::size_t i = pos_;
    while (i < len_ && IsSpace(b[i])) ++i;
    if (i == len_ || b[i] == '[') return;
    for (std::size_t from = i;;) {
        const char* found = FindEither(b + from, b + len_, '[', '[');
        if (found == b + len_) {
            pos_ = LastLineStart(b, pos_, len_);
            return;
        }
        const auto k = static_cast<std::size_t>(found - b);
        if (const std::size_t start = SectionLineStart(b, k); start != std::string::npos) {
            pos_ = start;
            return;
        }
        from = k + 1;
    }
}

void LineReader::Hold(const char* p, std::size_t n, Line& line) {
    const std::size_t room = kMostHeld - held_.size();
    if (n > room) line.whole = false;
    held_.append(p, std::min(n, room));
}

bool LineReader::Next(Line& line) {
    if (pos_ == len_ && !Fill()) return false;
    line = {};
    line.begin = Offset();
    held_.clear();
    bool runsOn = false;
    for (;;) {
        const char* start = buffer_.get() + pos_;
        const char* stop = FindBreak(start, buffer_.get() + len_);
        const auto n = static_cast<std::size_t>(stop - start);
        if (stop != buffer_.get() + len_) return EndAtBreak(line, start, n, runsOn);
        Hold(start, n, line);
        runsOn = true;
        if (Fill()) continue;
        if (failed_) return false;
        line.end = line.next = Offset();
        line.text = held_;
        return true;
    }
}

// The line ends with the break after its last `n` bytes at `start` (in the buffer).
bool LineReader::EndAtBreak(Line& line, const char* start, std::size_t n, bool runsOn) {
    line.end = Offset() + n;
    if (runsOn) Hold(start, n, line);
    const bool cr = start[n] == '\r';
    pos_ += n + 1;
    if (cr && pos_ == len_) {
        // Perhaps a CRLF whose LF is in the next buffer.
        if (!runsOn) held_.assign(start, n);
        runsOn = true;
        if (!Fill() && failed_) return false;
    }
    const bool lf = cr && pos_ < len_ && buffer_[pos_] == '\n';
    if (lf) ++pos_;
    line.lineBreak = !cr ? "\n" : lf ? "\r\n" : "\r";
    line.text = runsOn ? std::string_view(held_) : std::string_view(start, n);
    line.next = line.end + line.lineBreak.size();
    return true;
}

ProfileSource SourceOf(const std::string& contents) {
    return [&contents, at = std::size_t{0}](char* to, std::size_t n, std::size_t& got) mutable {
        got = std::min(n, contents.size() - at);
        std::memcpy(to, contents.data() + at, got);
        at += got;
        return true;
    };
}

// What a key's line holds, for reading it and for rewriting its value.
void Found(ProfileScan::Key& k, const Line& line, std::size_t valuePos) {
    k.found = true;
    k.value = CleanValue(line.text.substr(valuePos));
    // The blanks between "=" and the value are the user's layout.
    std::size_t at = valuePos;
    while (at < line.text.size() && IsSpace(line.text[at])) ++at;
    k.valueAt = line.begin + at;
    k.lineEnd = line.end;
    k.textWhole = line.whole;
    if (line.whole) k.text = line.text.substr(at);
}

// One pass over the lines: where it is, and what it has found.
class Scanner {
public:
    Scanner(std::string_view section, const std::vector<std::string>& keys, ProfileScan& scan)
        : section_(section), keys_(keys), scan_(scan), missing_(keys.size()) {}

    // Outside the section only a section's line matters, once the file's
    // first line break is known.
    bool OnlySectionsMatter() const { return !inSection_ && breakSeen_; }

    // Takes the next line; true once every key is found.
    bool Take(const Line& line, bool first) {
        if (!breakSeen_ && !line.lineBreak.empty()) {
            scan_.lineBreak = line.lineBreak;
            breakSeen_ = true;
        }
        if (!inSection_ && !MayBeSection(line.text, first)) return false;
        const Parsed p = ParseLine(line.text, first);
        if (p.kind == Kind::Section) EnterSection(p.name);
        if (inFirst_ && (p.kind == Kind::Section || !TrimBlanks(line.text).empty())) {
            scan_.sectionEnd = line.next;
            scan_.sectionEndsBare = line.lineBreak.empty();
        }
        if (p.kind == Kind::Key && inSection_) TakeKey(line, p);
        return missing_ == 0;
    }

private:
    void EnterSection(std::string_view name) {
        inSection_ = EqualIgnoringAsciiCase(name, section_);
        inFirst_ = inSection_ && !scan_.sectionFound;
        if (inFirst_) scan_.sectionFound = true;
    }

    void TakeKey(const Line& line, const Parsed& p) {
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (scan_.keys[i].found || !EqualIgnoringAsciiCase(p.name, keys_[i])) continue;
            Found(scan_.keys[i], line, p.valuePos);
            --missing_;
            return;
        }
    }

    std::string_view section_;
    const std::vector<std::string>& keys_;
    ProfileScan& scan_;
    std::size_t missing_;
    bool inSection_ = false, inFirst_ = false, breakSeen_ = false;
};

bool Scan(const ProfileSource& in, std::string_view section, const std::vector<std::string>& keys,
          bool untilFound, ProfileScan& scan, std::size_t chunk) {
    scan = {};
    scan.keys.resize(keys.size());
    LineReader reader(in, chunk);
    Scanner scanner(section, keys, scan);
    Line line;
    for (bool first = true;; first = false) {
        if (scanner.OnlySectionsMatter()) reader.SkipToSection();
        if (!reader.Next(line)) break;
        if (scanner.Take(line, first) && untilFound) return true;
    }
    scan.size = reader.Offset();
    scan.endsBare = scan.size > 0 && !reader.EndsWithBreak();
    return !reader.Failed();
}

// Passes bytes read on to a sink with the edits that fall among them.
class Editor {
public:
    Editor(const std::vector<ProfileEdit>& edits, const ProfileSink& out)
        : edit_(edits.begin()), end_(edits.end()), out_(out) {}

    // The bytes at [base, base + n), base being where the last ones ended.
    bool Take(const char* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n;) {
            const std::uint64_t here = base_ + i;
            if (edit_ == end_ || edit_->at > here) {
                const std::size_t piece = edit_ == end_ ? n - i : AtMost(edit_->at - here, n - i);
                if (!out_(std::string_view(bytes + i, piece))) return false;
                i += piece;
            } else if (!Tell()) {
                return false;
            } else if (here < edit_->end) {
                i += AtMost(edit_->end - here, n - i);
            } else {
                Done();
            }
        }
        base_ += n;
        return true;
    }

    // What goes at the end; also edits past an end that came early.
    bool Finish() {
        for (; edit_ != end_; Done())
            if (!Tell()) return false;
        return true;
    }

private:
    // The current edit's text, once.
    bool Tell() { return std::exchange(told_, true) || out_(edit_->text); }
    void Done() {
        ++edit_;
        told_ = false;
    }

    std::vector<ProfileEdit>::const_iterator edit_, end_;
    const ProfileSink& out_;
    std::uint64_t base_ = 0;
    bool told_ = false;
};

bool Copy(const ProfileSource& in, const std::vector<ProfileEdit>& edits, const ProfileSink& out,
          std::size_t chunk) {
    const Buffer buffer = NewBuffer(chunk);
    Editor editor(edits, out);
    for (;;) {
        std::size_t got = 0;
        if (!in(buffer.get(), chunk, got)) return false;
        got = std::min(got, chunk);
        if (got == 0) return editor.Finish();
        if (!editor.Take(buffer.get(), got)) return false;
    }
}

// A value as it is written: a line break inside it would split the file.
std::string OnOneLine(std::string v) {
    std::replace(v.begin(), v.end(), '\r', ' ');
    std::replace(v.begin(), v.end(), '\n', ' ');
    return v;
}

// The lines of keys not found: at the end of the first such section, or in a
// new one at the end of the file.
ProfileEdit Addition(const ProfileScan& scan, std::string_view section, const std::string& lines,
                     const std::string& eol) {
    if (scan.sectionFound)
        return {scan.sectionEnd, scan.sectionEnd, (scan.sectionEndsBare ? eol : "") + lines};
    std::string text = scan.size > 0 && scan.endsBare ? eol : "";
    text.append("[").append(section).append("]").append(eol).append(lines);
    return {scan.size, scan.size, std::move(text)};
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

bool ScanProfile(const ProfileSource& in, std::string_view section, const std::vector<std::string>& keys,
                 bool untilFound, ProfileScan& scan) {
    return Scan(in, section, keys, untilFound, scan, kChunk);
}

std::vector<ProfileEdit> ProfileEdits(const ProfileScan& scan, std::string_view section,
                                      const std::vector<std::string>& keys,
                                      const std::vector<std::string>& values,
                                      const std::string& newLineBreak) {
    std::vector<ProfileEdit> edits;
    std::string added;
    const std::string& eol = scan.lineBreak.empty() ? newLineBreak : scan.lineBreak;
    for (std::size_t i = 0; i < keys.size() && i < values.size() && i < scan.keys.size(); ++i) {
        std::string v = OnOneLine(values[i]);
        const ProfileScan::Key& k = scan.keys[i];
        if (!k.found) {
            added += keys[i] + "=" + v + eol;
            continue;
        }
        // The new value's own leading blanks would be dropped on reading anyway;
        // leaving them out keeps a rewrite of the same value byte-identical.
        v.erase(0, std::min(v.find_first_not_of(" \t"), v.size()));
        if (!k.textWhole || k.text != v) edits.push_back({k.valueAt, k.lineEnd, std::move(v)});
    }
    if (!added.empty()) edits.push_back(Addition(scan, section, added, eol));
    std::stable_sort(edits.begin(), edits.end(),
                     [](const ProfileEdit& a, const ProfileEdit& b) { return a.at < b.at; });
    return edits;
}

bool CopyWithEdits(const ProfileSource& in, const std::vector<ProfileEdit>& edits, const ProfileSink& out) {
    return Copy(in, edits, out, kChunk);
}

std::string ProfileLookupWhole(const std::string& contents, const std::string& section,
                               const std::string& key, const std::string& def) {
    ProfileScan scan;
    Scan(SourceOf(contents), section, {key}, true, scan, kTextChunk);
    return scan.keys[0].found ? scan.keys[0].value : def;
}

std::string ProfileLookup(const std::string& contents, const std::string& section, const std::string& key,
                          const std::string& def) {
    return CutAtCharacters(ProfileLookupWhole(contents, section, key, def), kMaxValueCharacters);
}

std::string ProfileUpdate(const std::string& contents, const std::string& section, const std::string& key,
                          const std::string& value, const std::string& newLineBreak) {
    ProfileScan scan;
    Scan(SourceOf(contents), section, {key}, false, scan, kTextChunk);
    std::string out;
    const ProfileSink append = [&](std::string_view bytes) {
        out += bytes;
        return true;
    };
    Copy(SourceOf(contents), ProfileEdits(scan, section, {key}, {value}, newLineBreak), append, kTextChunk);
    return out;
}

}  // namespace sliverton
