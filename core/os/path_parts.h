// A path's folder and its last part, over the system's separators: written
// once for every caller.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "os/platform.h"

namespace sliverton {

// Where the last part of `path` begins: just after its last character of
// `boundaries`, 0 when it has none.
inline std::size_t LeafStart(std::string_view path, const char* boundaries = kPathSeparators) {
    const std::size_t slash = path.find_last_of(boundaries);
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// The name after the last separator.
inline std::string LeafOf(const std::string& path) { return path.substr(LeafStart(path)); }

// The folder a path is in, as the system spells it ("." when there is none).
inline std::string FolderOf(const std::string& path) {
    const std::size_t start = LeafStart(path);
    if (start == 0) return ".";
    // A root keeps its separator ("/", "\", "C:\"): without it, it names something else.
    if (start == 1 || (kPathSeparator == '\\' && start == 3 && path[1] == ':')) return path.substr(0, start);
    return path.substr(0, start - 1);
}

}  // namespace sliverton
