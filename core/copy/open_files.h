// How a run opens its two files and ends with them: shared by the copy and
// the rescue.
#pragma once

#include <memory>
#include <optional>

#include "copy/range_copy.h"
#include "os/platform.h"

namespace sliverton {

// The two files of a run, both open.
struct OpenFiles {
    std::unique_ptr<File> source;
    std::unique_ptr<File> target;
};

// Reads the positions into `state`, checks the fields, opens the source at the
// start and creates the target (with `keepTarget`, opens the existing one as it
// is). A check that fails shows its notice, and nothing is returned; then no
// file was created or emptied.
std::optional<OpenFiles> OpenOrRefuse(const CopyFields& fields, CopyState& state, CopyServices sv,
                                      bool keepTarget = false);

// Flushes the target to its medium while the front end keeps serving its
// events; a failure of the flush is thrown here.
void SyncServingEvents(File& target, Host& host);

}  // namespace sliverton
