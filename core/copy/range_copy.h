// The range copy: the bytes of a source file from one offset up to, not
// including, another into a new target file.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "copy/copy_fields.h"

namespace sliverton {

class Host;
class FileServices;
struct ResumeReport;

// The counters of a copy, kept by the caller between runs, and the two flags
// that let the caller guard against a second run and ask a running one to stop.
struct CopyState {
    std::int64_t posFrom = 0;
    std::int64_t posTo = 0;
    std::int64_t remaining = 0;
    std::int64_t written = 0;
    // Bytes of the slice a resumed target already held; this run reads from
    // posFrom (the slice's start plus these) and writes after them.
    std::int64_t kept = 0;

    bool running = false;        // a run is inside its block loop or a notice
    bool stopRequested = false;  // set by the caller; the run stops after its block
};

enum class CopyOutcome {
    Busy,       // another run was already going; nothing done
    Refused,    // a "Problem." notice; nothing copied
    Succeeded,  // "Succeeded."
    Partial,    // "Partial success."
    Stopped,    // the caller asked the run to stop; no outcome notice
};

struct CopyServices {
    Host& host;
    FileServices& files;
    NameRecorder& names;
    // Set: an existing target is gone on with where its bytes stop being the
    // slice's, instead of being replaced.
    ResumeReport* resume = nullptr;
};

// The block, in the type of the arithmetic it takes part in: std::int64_t for
// offsets and counts, std::size_t for buffers and transfers (32 bits wide on
// 32-bit Windows). Braced, so a type too narrow to hold it doesn't compile.
template <std::integral T>
inline constexpr T kBlock{2048};

// The largest stretch moved at once between files that offer File::Transfer; a whole
// number of blocks, each of which is then reported as the block loop would.
inline constexpr std::size_t kTransferChunk = 2 << 20;
static_assert(kTransferChunk % kBlock<std::size_t> == 0);

// Runs one copy on the calling thread. Notices go to the host; a position text
// that is not a number throws InvalidIntegerError, an I/O fault outside the
// read step IoError, a refused settings write SettingsWriteError. Both files
// are closed whichever way the run ends.
CopyOutcome CopyRange(const CopyFields& fields, CopyState& state, CopyServices services);

}  // namespace sliverton
