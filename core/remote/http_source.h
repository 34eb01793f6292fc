// A file on a web server or in object storage, read in ranges over HTTP(S):
// only the bytes of the slice cross the network, and every answer is checked
// to be those bytes of one and the same version of the object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "os/errors.h"
#include "os/platform.h"

namespace sliverton {

// The object at the address changed between two answers: the bytes already
// taken are of the earlier version, and nothing of the later one is handed out.
class SourceChangedError : public IoError {
public:
    using IoError::IoError;
};

// What the source has to tell the user (a server that ignores ranges, why a
// read failed); called on the thread that reads the file.
using SourceMessage = std::function<void(const std::string&)>;

// Whether this build reads addresses at all.
bool AddressesSupported();

// Asks the server for the object's first byte, to learn its size and version
// and that it is there. nullptr when it is not, after `say` told why (the
// address and the HTTP status, or the network's fault). Read failures are
// told through `say` as they happen; a changed object throws
// SourceChangedError from Read. `size`, where given, gets the object's size
// (-1 when the server does not tell it). A 5xx, 408 or 429 is asked again
// a few times with back-off. `rangesOnly`: a server that ignores ranges
// is refused (for reads scattered over the file, each of which would start
// at its first byte).
std::unique_ptr<File> OpenAddress(const std::string& address, SourceMessage say, std::int64_t* size = nullptr,
                                  bool rangesOnly = false);

}  // namespace sliverton
