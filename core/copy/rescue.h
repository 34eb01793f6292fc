// A copy off failing media: reads past what can't be read, puts every byte
// that can at its offset in the target, leaves the rest unwritten (zeros)
// and keeps a ddrescue mapfile of what was found.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "copy/range_copy.h"

namespace sliverton {

struct RescueSettings {
    std::string mapName;  // the mapfile; empty for none
    std::int64_t sectorSize = 512;
    std::int64_t sourceSize = 0;       // 0 when not known: the map then ends with the slice
    std::vector<std::string> heading;  // the mapfile's first comment lines
};

struct RescueReport {
    std::int64_t readable = 0;  // bytes of the slice the target holds from the source
    // What could not be read, as [first, end) offsets of the source.
    std::vector<std::pair<std::int64_t, std::int64_t>> unreadable;
    std::int64_t failedReads = 0;           // of this run
    std::int64_t failedReadsFirstPass = 0;  // of them, before the last pass
    std::int64_t alreadyThere = 0;          // finished by the runs before, after the map
};

// The first pass copies as fast as the files allow and, where a read fails,
// reads again in pieces of the sector size; a run of pieces that fail skips
// ahead (further each time), leaving the skipped stretch not tried. The last
// pass reads the stretches not tried sector by sector, from their ends
// inward first. With a mapfile that exists, only what it does not mark done
// is read, into the target as it is. Notices as the copy's; "Partial
// success." whenever any byte could not be read.
CopyOutcome RescueRange(const CopyFields& fields, CopyState& state, CopyServices services,
                        const RescueSettings& settings, RescueReport& report);

}  // namespace sliverton
