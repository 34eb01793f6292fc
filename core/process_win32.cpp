#include "process.h"

namespace sliverton {

// Nothing to do on Windows: a full disk or a pipe whose reader quit fails the
// write itself (there are no signals for them), and files opened later get
// handles of their own, never the standard streams' places.
bool PrepareProcess() { return true; }

}  // namespace sliverton
