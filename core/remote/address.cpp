/*
 * Tells web addresses from paths by their scheme alone, and masks what precedes the "@" in one
 * before it is shown, the refusal message included.
 */
#include "remote/address.h"

#include <algorithm>
#include <cctype>

namespace sliverton {

namespace {

// `prefix` must be in lower case, since only the characters of `s` are folded; an `s` shorter than
// `prefix` doesn't match.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i)
        if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

bool IsAddress(const std::string& name) {
    return StartsWithNoCase(name, "http://") || StartsWithNoCase(name, "https://");
}

std::string ShownName(const std::string& name) {
    if (!IsAddress(name)) return name;
    const std::size_t hostStart = name.find("://") + 3;
    // The authority ends at the first "/", "?" or "#"; credentials end at its last "@".
    const std::size_t authorityEnd = std::min(name.find_first_of("/?#", hostStart), name.size());
    const std::size_t at = name.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (at == std::string::npos || at < hostStart) return name;
    return name.substr(0, hostStart) + "***" + name.substr(at);
}

std::string AddressesRefused(const std::string& address) {
    return ShownName(address) + ": this build can't read addresses; download the file first";
}

}  // namespace sliverton
