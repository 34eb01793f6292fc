// What names one file on POSIX systems whatever the name or descriptor it is
// reached by: its device and inode.
#pragma once

#include <sys/stat.h>

namespace sliverton {

struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

inline bool SameFile(const struct stat& a, const struct stat& b) { return IdentityOf(a) == IdentityOf(b); }

}  // namespace sliverton
