// Sources named by a web address instead of a path.
#pragma once

#include <string>

namespace sliverton {

// An http:// or https:// address (the scheme in any case).
bool IsAddress(const std::string& name);

// The name as it may be shown or stored: an address's user name and password
// become "***"; any other name is returned as it is.
std::string ShownName(const std::string& name);

// What a build that can't read addresses says of `address`.
std::string AddressesRefused(const std::string& address);

}  // namespace sliverton
