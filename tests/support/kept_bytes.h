// The settings writer's promise, checked by the fault tests and the fuzzer
// alike: one write changes one line or adds lines, every other byte stays.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sliverton::test {

// The difference is cut down to what lies between the longest common prefix
// and the longest common suffix: either nothing of the old file was taken
// away, or the change sits inside one line of both. On failure `why` (if
// given) says where.
inline bool KeptEveryOtherByte(const std::string& before, const std::string& after,
                               std::string* why = nullptr) {
    std::size_t p = 0;
    while (p < before.size() && p < after.size() && before[p] == after[p]) ++p;
    std::size_t s = 0;
    while (s < before.size() - p && s < after.size() - p &&
           before[before.size() - 1 - s] == after[after.size() - 1 - s])
        ++s;
    const std::string_view gone = std::string_view(before).substr(p, before.size() - p - s);
    const std::string_view came = std::string_view(after).substr(p, after.size() - p - s);
    if (gone.empty() || (gone.find_first_of("\r\n") == std::string_view::npos &&
                         came.find_first_of("\r\n") == std::string_view::npos))
        return true;
    if (why)
        *why = "bytes beyond one line changed at offset " + std::to_string(p) + ": " +
               std::to_string(gone.size()) + " bytes replaced by " + std::to_string(came.size());
    return false;
}

}  // namespace sliverton::test
