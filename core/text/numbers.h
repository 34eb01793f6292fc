#pragma once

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

}  // namespace sliverton
