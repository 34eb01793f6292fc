// Builds without libcurl: an address is refused before anything is opened.
#include "remote/address.h"
#include "remote/http_source.h"

namespace sliverton {

bool AddressesSupported() { return false; }

std::unique_ptr<File> OpenAddress(const std::string& address, SourceMessage say, std::int64_t*) {
    if (say) say(ShownName(address) + ": this build can't read addresses; download the file first");
    return nullptr;
}

}  // namespace sliverton
