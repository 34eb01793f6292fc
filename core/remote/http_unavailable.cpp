// Builds without libcurl: an address is refused before anything is opened.
#include "remote/http_source.h"

namespace sliverton {

bool AddressesSupported() { return false; }

std::unique_ptr<File> OpenAddress(const std::string&, SourceMessage say, std::int64_t*) {
    if (say) say("addresses (http://, https://) can't be read by this build; download the file first");
    return nullptr;
}

}  // namespace sliverton
