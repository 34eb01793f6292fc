// Whose choice a symbolic link is, for the files written through one.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "os/path_parts.h"

namespace sliverton {

// Whether the link at `path` (its own status in `link`) was made by the user
// running, or by root in a folder of root's (/dev/stdout): only those are
// followed to write. Anyone else who can write to the folder (a shared case
// folder, their own home) could otherwise point the write at any file this
// user may write, and root may write all of them. The kernel's protected
// links guard only sticky folders open to all.
inline bool LinkChosenByUser(const std::string& path, const struct stat& link) {
    if (link.st_uid == ::geteuid()) return true;
    if (link.st_uid != 0) return false;
    const std::string folder = FolderOf(path);
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && st.st_uid == 0;
}

}  // namespace sliverton
