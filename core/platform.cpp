/*
 * Builds the text for failed system calls and supplies the base-class answers for optional file
 * operations: most report that they can't serve the request, while truncating throws.
 */
#include "platform.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "errors.h"

namespace sliverton {

std::string OsErrorText(const std::string& what, const std::string& name, int err) {
    return "Cannot " + what + " " + name + ": " + std::strerror(err);
}

std::string FileServices::RefusedName(const std::string&) { return std::string(); }

// No value means the transfer isn't offered at all, unlike 0, which means nothing was moved.
std::optional<std::size_t> File::Transfer(File&, std::size_t) { return std::nullopt; }

std::size_t File::TransferStep() const { return std::numeric_limits<std::size_t>::max(); }

void File::Truncate(std::int64_t) { throw IoError(OsErrorText("truncate", Name(), ENOTSUP)); }

std::optional<std::int64_t> File::DataFrom(std::int64_t) { return std::nullopt; }

std::optional<std::int64_t> File::HoleFrom(std::int64_t) { return std::nullopt; }

bool File::Extend(std::int64_t) { return false; }

}  // namespace sliverton
