// Beneath the copy's 2048-byte block loop: moves whole blocks from the source
// to the target without a read and a write for each, leaving the source's
// holes holes in the target.
#pragma once

#include <cstdint>

#include "copy/pace.h"
#include "copy/progress.h"

namespace sliverton {

class File;
class Host;
struct CopyState;

// What the source holds from a position on, as far as it can tell.
struct Stretch {
    enum class Kind { Hole, Data, Unknown };
    Kind kind;
    std::int64_t end;  // exclusive, never past the slice
};

// Every block it moves is accounted as the block loop would: the same
// counters and the same sequence of distinct progress values; the event pump
// gets its turn after each stretch moved (each takes about 15 ms, or is a
// hole), and a stop request asked for then is honoured there, at a block
// boundary. The target always holds exactly the blocks counted; what the
// mover can't do is left to the block loop.
class SliceMover {
public:
    enum class Step { Moved, Stopped, Blocks };

    SliceMover(File& source, File& target, CopyState& state, Host& host, ProgressReport& progress);

    // Moves one stretch: part of a hole, or data in one transfer. Blocks when
    // the next block is for the block loop (the last one, one that straddles
    // a hole's edge, one after a short transfer, or all of them when there is
    // no faster way); the loop comes back here after that block.
    Step Next();

    // Nothing left that the block loop can't do as well.
    bool Spent() const { return !holes_ && !transfers_; }

private:
    Stretch NextStretch(std::int64_t at, std::int64_t end);
    Step MoveHole(std::int64_t blocks);
    Step MoveData(std::int64_t blocks);
    Step Transfer(std::size_t ask);
    Step Account(std::int64_t blocks);

    File& source_;
    File& target_;
    CopyState& state_;
    Host& host_;
    ProgressReport& progress_;
    Pace pace_;
    Pace holePace_;
    std::int64_t knownDataEnd_ = -1;  // the source holds data up to here
    bool holes_ = true;
    bool transfers_ = true;
};

}  // namespace sliverton
