#include "text/numbers.h"

#include <charconv>

#include "os/errors.h"

namespace sliverton {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

[[noreturn]] void Invalid(std::string_view text) {
    throw InvalidIntegerError("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace

std::string Trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

NumberPrefix TakeSignAndBase(std::string_view& s) {
    NumberPrefix p;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        p.negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (!s.empty() && s.front() == '$') {
        p.base = 16;
        s.remove_prefix(1);
    } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        p.base = 16;
        s.remove_prefix(2);
    }
    return p;
}

std::int64_t StrToInt64(std::string_view text) {
    std::string_view s = text;
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);

    const auto [negative, base] = TakeSignAndBase(s);
    // from_chars would take its own sign; only the one above is allowed.
    if (s.empty() || s.front() == '+' || s.front() == '-') Invalid(text);

    // Parse the magnitude unsigned so that -2^63 converts.
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    if (ec != std::errc() || end != s.data() + s.size()) Invalid(text);

    constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > kMaxPositive + 1) Invalid(text);
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude > kMaxPositive) Invalid(text);
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace sliverton
