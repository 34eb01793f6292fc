// The command line's exit statuses, typed so scripts can tell the outcomes apart.
#pragma once

namespace sliverton::cli {

enum class ExitCode : int {
    Succeeded = 0,
    Refused = 1,
    Partial = 2,
    Failed = 3,
    Usage = 64,
};

inline int Status(ExitCode code) { return static_cast<int>(code); }

}  // namespace sliverton::cli
