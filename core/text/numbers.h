#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sliverton {

// Removes leading and trailing characters with codes 0 to 32.
std::string Trim(std::string_view text);

// Leading blanks, one optional sign, then decimal digits, or hex digits after
// "$" or "0x". Anything else (trailing blanks included), an empty text or a
// value outside the signed 64-bit range throws InvalidIntegerError.
std::int64_t StrToInt64(std::string_view text);

// The start of a number in our notation: one optional sign, then "$" or "0x"
// for hexadecimal. Takes both off the front of `s`.
struct NumberPrefix {
    bool negative = false;
    int base = 10;
};
NumberPrefix TakeSignAndBase(std::string_view& s);

// A 64-bit count as a size_t of at most `most` (none for a count below 1).
// The one place such a count is narrowed: a 32-bit size_t can't hold 4 GiB,
// and a cast of the count itself would wrap there.
constexpr std::size_t AtMost(std::int64_t count, std::size_t most) {
    if (count <= 0) return 0;
    return static_cast<std::uint64_t>(count) < most ? static_cast<std::size_t>(count) : most;
}
constexpr std::size_t AtMost(std::uint64_t count, std::size_t most) {
    return count < most ? static_cast<std::size_t>(count) : most;
}

}  // namespace sliverton
