// Builds without libcurl: an address is refused before anything is opened.
#include "remote/address.h"
#include "remote/http_source.h"

namespace sliverton {

bool AddressesSupported() { return false; }

std::unique_ptr<File> OpenAddress(const std::string& address, SourceMessage say, std::int64_t*, bool) {
    if (say) say(AddressesRefused(address));
    return nullptr;
}

}  // namespace sliverton
