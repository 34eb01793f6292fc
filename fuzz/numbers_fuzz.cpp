// StrToInt64 against an independent reading of the same grammar: leading
// blanks (spaces only), one optional sign, then decimal digits, or hex digits
// after "$" or "0x"/"0X", and nothing else; the value must fit in 64 signed
// bits. The value itself comes from strtoll on the digits alone.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "os/errors.h"
#include "text/numbers.h"

namespace {

std::optional<std::int64_t> Reference(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    std::string digits;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) digits += s[i++];
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == s.size()) return std::nullopt;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        const bool dec = c >= '0' && c <= '9';
        const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!(dec || (base == 16 && hex))) return std::nullopt;
        digits += c;
    }
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(digits.c_str(), &end, base);
    if (errno == ERANGE || *end != '\0') return std::nullopt;
    return static_cast<std::int64_t>(v);
}

[[noreturn]] void Mismatch(std::string_view text, const std::string& what) {
    std::fprintf(stderr, "StrToInt64(\"%.*s\"): %s\n", static_cast<int>(text.size()), text.data(),
                 what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int64_t> expected = Reference(text);
    try {
        const std::int64_t got = sliverton::StrToInt64(text);
        if (!expected) Mismatch(text, "accepted as " + std::to_string(got) + ", should be refused");
        if (*expected != got)
            Mismatch(text, "gave " + std::to_string(got) + ", should give " + std::to_string(*expected));
    } catch (const sliverton::InvalidIntegerError& e) {
        if (expected) Mismatch(text, "refused, should give " + std::to_string(*expected));
        // The message has to name the text the user typed (up to a NUL, where
        // what() ends).
        if (std::string_view(e.what()).find(text.substr(0, text.find('\0'))) == std::string_view::npos)
            Mismatch(text, "message lacks the text");
    }
    return 0;
}
