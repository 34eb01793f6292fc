#include "copy/slice_mover.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "copy/range_copy.h"
#include "os/errors.h"
#include "os/host.h"
#include "os/platform.h"
#include "text/numbers.h"

namespace sliverton {

namespace {

// The first transfer is small, as the medium's speed is not known yet: at
// 1 MB/s this much takes 65 ms.
constexpr std::size_t kFirstTransfer = 64 << 10;

// Growing a file over a hole is one call where the file system keeps holes,
// so its pace climbs to this at once; where the file system writes the zeros,
// it follows the rate as data does. A 32-bit size_t stops it at 2 GiB.
constexpr std::size_t kMostHole =
    AtMost(std::uint64_t{1} << 46, std::numeric_limits<std::size_t>::max() / 2 + 1);

// Cuts the target back to the blocks counted, quietly: for a run that ends
// by an error, which is what matters then.
void CutBackQuietly(File& target, std::int64_t size) {
    try {
        target.Truncate(size);
    } catch (...) {
    }
}

}  // namespace

SliceMover::SliceMover(File& source, File& target, CopyState& state, Host& host, ProgressReport& progress)
    : source_(source),
      target_(target),
      state_(state),
      host_(host),
      progress_(progress),
      pace_(kFirstTransfer, kTransferChunk, kBlock<std::size_t>),
      holePace_(kTransferChunk, kMostHole, kBlock<std::size_t>) {}

SliceMover::Step SliceMover::Next() {
    if (Spent() || state_.remaining < kBlock<std::int64_t>) return Step::Blocks;
    const std::int64_t at = state_.posFrom + state_.written;
    const Stretch next = NextStretch(at, at + state_.remaining);
    const std::int64_t blocks = (next.end - at) / kBlock<std::int64_t>;
    if (blocks == 0) return Step::Blocks;
    if (next.kind == Stretch::Kind::Hole) return MoveHole(blocks);
    return MoveData(blocks);
}

// Asked once for each stretch of data: the source may change meanwhile, but
// that is copied either way.
Stretch SliceMover::NextStretch(std::int64_t at, std::int64_t end) {
    if (!holes_) return {Stretch::Kind::Unknown, end};
    if (at < knownDataEnd_) return {Stretch::Kind::Data, std::min(knownDataEnd_, end)};
    const std::optional<std::int64_t> data = source_.DataFrom(at);
    const std::optional<std::int64_t> hole = data == at ? source_.HoleFrom(at) : std::nullopt;
    if (data > at) return {Stretch::Kind::Hole, std::min(*data, end)};
    if (!hole) {
        // A file that can't tell is all data.
        holes_ = false;
        return {Stretch::Kind::Unknown, end};
    }
    knownDataEnd_ = *hole;
    return {Stretch::Kind::Data, std::min(*hole, end)};
}

// The target grown over the hole at once, then its blocks accounted. A target
// that can't grow without writing gets the hole's zeros as data.
SliceMover::Step SliceMover::MoveHole(std::int64_t blocks) {
    const std::size_t most = AtMost(blocks, holePace_.Size() / kBlock<std::size_t>);
    blocks = static_cast<std::int64_t>(most);
    const Pace::Clock::time_point started = Pace::Clock::now();
    if (!target_.Extend(state_.kept + state_.written + blocks * kBlock<std::int64_t>)) {
        holes_ = false;
        return MoveData(blocks);
    }
    holePace_.Took(most * kBlock<std::size_t>, Pace::Clock::now() - started);
    source_.Seek(state_.posFrom + state_.written + blocks * kBlock<std::int64_t>);
    return Account(blocks);
}

SliceMover::Step SliceMover::MoveData(std::int64_t blocks) {
    if (!transfers_) return Step::Blocks;
    std::size_t ask = AtMost(blocks, pace_.Size() / kBlock<std::size_t>) * kBlock<std::size_t>;
    // Where every request is slow, one request per transfer: the window then
    // waits for one of them, not for the several a chunk may need.
    if (pace_.FixedCost())
        ask = std::min(ask, std::max(kBlock<std::size_t>,
                                     source_.TransferStep() / kBlock<std::size_t> * kBlock<std::size_t>));
    return Transfer(ask);
}

SliceMover::Step SliceMover::Transfer(std::size_t ask) {
    const Pace::Clock::time_point started = Pace::Clock::now();
    std::optional<std::size_t> moved;
    try {
        moved = source_.Transfer(target_, ask);
    } catch (const WriteError& e) {
        // The block loop would have written the whole blocks before the
        // failing one and failed there: they are counted, then the error ends
        // the run (unless a stop came first).
        if (Account(static_cast<std::int64_t>(e.written / kBlock<std::size_t>)) == Step::Stopped)
            return Step::Stopped;
        throw;
    }
    if (!moved) {
        transfers_ = false;
        return Step::Blocks;
    }
    pace_.Took(*moved, Pace::Clock::now() - started);
    // What reached the target up to its last whole block stays; the block
    // loop goes on from there and reports a failure at its block, reading
    // from where the target ends whatever the transfer read.
    const std::size_t kept = *moved / kBlock<std::size_t> * kBlock<std::size_t>;
    if (kept != *moved) target_.Truncate(state_.kept + state_.written + static_cast<std::int64_t>(kept));
    if (*moved != ask) source_.Seek(state_.posFrom + state_.written + static_cast<std::int64_t>(kept));
    const Step step = Account(static_cast<std::int64_t>(kept / kBlock<std::size_t>));
    return step == Step::Moved && kept != ask ? Step::Blocks : step;
}

// The blocks counted and their percentages shown at once, then one turn of
// the event pump; a stop asked for there ends the run at this block boundary.
SliceMover::Step SliceMover::Account(std::int64_t blocks) {
    if (blocks == 0) return Step::Moved;
    try {
        progress_.CountBlocks(state_, blocks * kBlock<std::int64_t>);
        host_.EventPump();
    } catch (...) {
        CutBackQuietly(target_, state_.kept + state_.written);
        throw;
    }
    if (!state_.stopRequested) return Step::Moved;
    // The block loop would not have written the rest.
    target_.Truncate(state_.kept + state_.written);
    return Step::Stopped;
}

}  // namespace sliverton
