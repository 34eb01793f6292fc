#include "text/offsets.h"

#include <charconv>
#include <limits>
#include <string>

#include "os/errors.h"
#include "text/numbers.h"

namespace sliverton {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct Unit {
    std::string_view suffix;
    std::int64_t factor;
};

// Longer suffixes first, so "MiB" is not read as "M" followed by "iB".
constexpr std::int64_t kKi = 1024;
constexpr Unit kUnits[] = {
    {"KiB", kKi}, {"MiB", kKi* kKi}, {"GiB", kKi* kKi* kKi}, {"TiB", kKi* kKi* kKi* kKi},
    {"kB", 1000}, {"MB", 1000000},   {"GB", 1000000000},     {"TB", 1000000000000},
    {"K", kKi},   {"M", kKi* kKi},   {"G", kKi* kKi* kKi},   {"T", kKi* kKi* kKi* kKi},
};

[[noreturn]] void NotAnOffset(std::string_view text) {
    throw InvalidIntegerError("'" + std::string(text) + "' is not a valid offset");
}

// A value outside the signed 64-bit range, told by the side it leaves on.
[[noreturn]] void OutOfRange(std::string_view text, bool negative) {
    if (negative)
        throw InvalidIntegerError("'" + std::string(text) + "' is below the smallest offset, " +
                                  std::to_string(std::numeric_limits<std::int64_t>::min()));
    throw InvalidIntegerError("'" + std::string(text) + "' is beyond the largest offset, " +
                              std::to_string(kMax));
}

bool IsDigitOf(char c, int base) {
    if (c >= '0' && c <= '9') return true;
    return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// What the unit after the digits multiplies by; 1 for none.
std::int64_t FactorOf(std::string_view unitText, std::string_view shown) {
    if (unitText.empty()) return 1;
    for (const Unit& u : kUnits)
        if (u.suffix == unitText) return u.factor;
    NotAnOffset(shown);
}

// `text` is what is parsed; `shown` is what an error names.
std::int64_t ParseOffsetShown(std::string_view text, std::string_view shown) {
    const std::string trimmed = Trim(text);
    std::string_view s = trimmed;

    const auto [negative, base] = TakeSignAndBase(s);

    std::size_t digits = 0;
    while (digits < s.size() && IsDigitOf(s[digits], base)) ++digits;
    if (digits == 0) NotAnOffset(shown);
    const std::int64_t factor = FactorOf(s.substr(digits), shown);

    // The magnitude unsigned, so that the most negative value converts.
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + digits, magnitude, base);
    if (ec == std::errc::result_out_of_range) OutOfRange(shown, negative);
    if (ec != std::errc() || end != s.data() + digits) NotAnOffset(shown);

    const std::uint64_t limit = static_cast<std::uint64_t>(kMax) + (negative ? 1 : 0);
    std::uint64_t value = 0;
    if (__builtin_mul_overflow(magnitude, static_cast<std::uint64_t>(factor), &value) || value > limit)
        OutOfRange(shown, negative);
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

}  // namespace

std::int64_t ParseOffset(std::string_view text) { return ParseOffsetShown(text, text); }

std::int64_t ParseEnd(std::int64_t from, std::string_view to) {
    const std::string trimmed = Trim(to);
    if (trimmed.empty() || trimmed.front() != '+') return ParseOffset(to);
    const std::string_view lengthText = std::string_view(trimmed).substr(1);
    // "+-5" or "++5": a length has no sign of its own.
    if (lengthText.empty() || lengthText.front() == '+' || lengthText.front() == '-' ||
        static_cast<unsigned char>(lengthText.front()) <= 32)
        NotAnOffset(trimmed);
    const std::int64_t length = ParseOffsetShown(lengthText, trimmed);
    std::int64_t end = 0;
    if (__builtin_add_overflow(from, length, &end))
        throw InvalidIntegerError("'" + trimmed + "' reaches beyond the largest offset, " +
                                  std::to_string(kMax) + ", from " + std::to_string(from));
    return end;
}

namespace {

template <class Parse>
std::int64_t Named(const char* argument, Parse parse) {
    try {
        return parse();
    } catch (const InvalidIntegerError& e) {
        throw InvalidIntegerError(std::string(argument) + ": " + e.what());
    }
}

}  // namespace

std::int64_t ParseSliceStart(std::string_view from) {
    return Named("FROM", [&] { return ParseOffset(from); });
}

Slice ParseSlice(std::string_view from, std::string_view to) {
    Slice slice{};
    slice.from = ParseSliceStart(from);
    slice.to = Named("TO", [&] { return ParseEnd(slice.from, to); });
    return slice;
}

}  // namespace sliverton
