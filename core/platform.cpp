#include "platform.h"

#include <cerrno>
#include <cstring>

#include "errors.h"

namespace sliverton {

std::string OsErrorText(const std::string& what, const std::string& name, int err) {
    return "Cannot " + what + " " + name + ": " + std::strerror(err);
}

std::optional<std::size_t> File::Transfer(File&, std::size_t) { return std::nullopt; }

void File::Truncate(std::int64_t) { throw IoError(OsErrorText("truncate", Name(), ENOTSUP)); }

}  // namespace sliverton
