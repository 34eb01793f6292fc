// A POSIX file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <cerrno>

#include "os/scoped_handle.h"

namespace sliverton {

struct FdTraits {
    using Handle = int;
    static constexpr int kNone = -1;
    static bool Valid(int fd) { return fd >= 0; }
    // EINTR from close still closes the descriptor on Linux; it is no failure.
    static bool Close(int fd) { return ::close(fd) == 0 || errno == EINTR; }
};

using UniqueFd = ScopedHandle<FdTraits>;

}  // namespace sliverton
