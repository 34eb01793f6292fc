#include "copy/rescue_map.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace sliverton {

namespace {

constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();

bool KnownStatus(char c) { return c == '?' || c == '*' || c == '/' || c == '-' || c == '+'; }

// The digit C stands for, -1 for none.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The base a number's prefix gives it, and where its digits start.
int NumberBase(const std::string& s, std::size_t& start) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        start = 2;
        return 16;
    }
    if (s.size() > 1 && s[0] == '0') {
        start = 1;
        return 8;
    }
    start = 0;
    return 10;
}

// A number as ddrescue writes and reads it: decimal, 0x hexadecimal or
// 0-led octal, never negative; nullopt past the signed 64-bit range.
std::optional<std::int64_t> ParseNumber(const std::string& s) {
    if (s.empty()) return std::nullopt;
    std::size_t i = 0;
    const int base = NumberBase(s, i);
    std::int64_t value = 0;
    for (; i < s.size(); ++i) {
        const int digit = DigitValue(s[i]);
        if (digit < 0 || digit >= base) return std::nullopt;
        if (value > (kMost - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// The position being tried, the phase, the pass: only checked for form.
bool IsStatusLine(const std::vector<std::string>& w) {
    return w.size() == 3 && ParseNumber(w[0]) && w[1].size() == 1 && ParseNumber(w[2]);
}

// The block a line gives, which must start at EXTENT, where the one before
// it ended; nullopt and WHY where it is none.
std::optional<MapBlock> ParseBlock(const std::vector<std::string>& w, std::int64_t extent,
                                   const std::string& where, std::string& why) {
    const std::optional<std::int64_t> pos = w.size() == 3 ? ParseNumber(w[0]) : std::nullopt;
    const std::optional<std::int64_t> size = w.size() == 3 ? ParseNumber(w[1]) : std::nullopt;
    if (!pos || !size || w[2].size() != 1 || !KnownStatus(w[2][0])) {
        why = where + " is no block (position, size, one of ?*/-+)";
        return std::nullopt;
    }
    if (*pos != extent || *size == 0 || *size > kMost - *pos) {
        why = where + " does not follow the block before it";
        return std::nullopt;
    }
    return MapBlock{*pos, *size, static_cast<MapStatus>(w[2][0])};
}

// Written by hand or by an older tool, neighbours may share a state.
std::vector<MapBlock> Merged(const std::vector<MapBlock>& blocks) {
    std::vector<MapBlock> merged;
    for (const MapBlock& b : blocks) {
        if (!merged.empty() && merged.back().status == b.status)
            merged.back().size += b.size;
        else
            merged.push_back(b);
    }
    return merged;
}

// The words of a line before its comment ('#' at its start or after a blank).
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : line) {
        if (c == '#' && word.empty()) break;
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::string Hex(std::int64_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(n));
    return text;
}

}  // namespace

RescueMap::RescueMap(std::int64_t extent) : extent_(std::max<std::int64_t>(extent, 0)) {
    if (extent_ > 0) blocks_.push_back({0, extent_, MapStatus::NotTried});
}

void RescueMap::Mark(std::int64_t pos, std::int64_t size, MapStatus status) {
    const std::int64_t from = std::clamp<std::int64_t>(pos, 0, extent_);
    const std::int64_t to = size > extent_ - from ? extent_ : std::max(from, from + size);
    if (from >= to) return;
    std::vector<MapBlock> out;
    out.reserve(blocks_.size() + 2);
    auto add = [&out](MapBlock b) {
        if (b.size <= 0) return;
        if (!out.empty() && out.back().status == b.status)
            out.back().size += b.size;
        else
            out.push_back(b);
    };
    // Only the blocks around [from, to) change; the others are moved as they are.
    auto first = std::upper_bound(blocks_.begin(), blocks_.end(), from,
                                  [](std::int64_t at, const MapBlock& b) { return at < b.End(); });
    out.insert(out.end(), blocks_.begin(), first);
    auto it = first;
    if (it != blocks_.end() && it->pos < from) add({it->pos, from - it->pos, it->status});
    add({from, to - from, status});
    while (it != blocks_.end() && it->End() <= to) ++it;
    if (it != blocks_.end() && it->pos < to) {
        add({to, it->End() - to, it->status});
        ++it;
    }
    for (; it != blocks_.end(); ++it) add(*it);
    blocks_ = std::move(out);
}

std::vector<MapBlock> RescueMap::InState(std::int64_t from, std::int64_t to, MapStatus status) const {
    std::vector<MapBlock> found;
    for (const MapBlock& b : blocks_) {
        const std::int64_t a = std::max(b.pos, from), e = std::min(b.End(), to);
        if (a < e && b.status == status) found.push_back({a, e - a, status});
    }
    return found;
}

std::int64_t RescueMap::Count(std::int64_t from, std::int64_t to, MapStatus status) const {
    std::int64_t n = 0;
    for (const MapBlock& b : InState(from, to, status)) n += b.size;
    return n;
}

std::string RescueMap::Text(const std::vector<std::string>& heading, std::int64_t current, MapStatus phase,
                            int pass) const {
    // (No string streams: they would bring the locale's set-up into every start.)
    std::string s;
    for (const std::string& line : heading) s += "# " + line + "\n";
    s += "# current_pos  current_status  current_pass\n";
    s += Hex(current) + "     " + static_cast<char>(phase) + "               " + std::to_string(pass) + "\n";
    s += "#      pos        size  status\n";
    for (const MapBlock& b : blocks_)
        s += Hex(b.pos) + "  " + Hex(b.size) + "  " + static_cast<char>(b.status) + "\n";
    return s;
}

std::optional<RescueMap> RescueMap::Parse(const std::string& text, std::string& why) {
    RescueMap map;
    bool statusLine = false;
    int number = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t eol = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, eol - at);
        at = eol + 1;
        ++number;
        const std::vector<std::string> w = Words(line);
        if (w.empty()) continue;
        const std::string where = "line " + std::to_string(number);
        if (!statusLine) {
            if (!IsStatusLine(w)) {
                why = where + " is no status line";
                return std::nullopt;
            }
            statusLine = true;
            continue;
        }
        const std::optional<MapBlock> block = ParseBlock(w, map.extent_, where, why);
        if (!block) return std::nullopt;
        map.blocks_.push_back(*block);
        map.extent_ = block->End();
    }
    if (!statusLine) {
        why = "it has no status line";
        return std::nullopt;
    }
    map.blocks_ = Merged(map.blocks_);
    return map;
}

}  // namespace sliverton
