// The percentage a copy shows: written bytes of the slice, divided, then
// multiplied by 100 in extended precision, truncated toward zero.
#pragma once

#include <cstdint>

namespace sliverton {

class Host;
struct CopyState;

int Percent(std::int64_t written, std::int64_t span);

// Percent for counts that only grow, without its cost at every block:
// truncating an extended-precision value switches the FPU's rounding mode,
// which costs more than the rest of a block's accounting together. Percent is
// monotonic in `written`, so from one exact value on it stays the same below
// the point where the next integer could be reached.
class PercentTracker {
public:
    explicit PercentTracker(std::int64_t span) : span_(span) {}

    int operator()(std::int64_t written);

    // The first multiple of `step` after `written` at which the percentage
    // is higher than at `written`; the largest count when there is none.
    std::int64_t NextChange(std::int64_t written, std::int64_t step) const;

private:
    std::int64_t span_;
    int percent_ = 0;
    std::int64_t recheckAt_ = INT64_MIN;
};

// The one writer of a run's counts of bytes written and remaining, and what
// hands its percentages to the front end: the block loop's at every block,
// the mover's once for each value it crosses.
class ProgressReport {
public:
    ProgressReport(Host& host, std::int64_t span) : host_(host), tracker_(span) {}

    // Counts one block of the loop (`bytes` of it reached the target) and
    // shows the percentage after it, repeats included.
    void CountBlock(CopyState& state, std::int64_t bytes);

    // Counts `bytes` (whole blocks) moved at once and shows each percentage
    // the block loop would have shown on the way, once.
    void CountBlocks(CopyState& state, std::int64_t bytes);

private:
    void Show(int percent);

    Host& host_;
    PercentTracker tracker_;
    int shown_ = -1;
};

}  // namespace sliverton
