#include "copy/progress.h"

#include <algorithm>
#include <limits>

#include "copy/range_copy.h"
#include "os/host.h"

namespace sliverton {

int Percent(std::int64_t written, std::int64_t span) {
    // Divide, then multiply, in extended precision, truncated toward zero.
    long double ratio = static_cast<long double>(written) / static_cast<long double>(span);
    return static_cast<int>(ratio * 100.0L);
}

int PercentTracker::operator()(std::int64_t written) {
    if (written >= recheckAt_) {
        percent_ = Percent(written, span_);
        // (p + 1) percent of the span, less a margin that dwarfs the two
        // roundings inside Percent (2^-64 each) and that of this product.
        const long double bound = static_cast<long double>(percent_ + 1) * static_cast<long double>(span_) /
                                  100.0L * (1.0L - 0x1p-32L);
        recheckAt_ =
            bound < 0x1p63L ? static_cast<std::int64_t>(bound) : std::numeric_limits<std::int64_t>::max();
    }
    return percent_;
}

std::int64_t PercentTracker::NextChange(std::int64_t written, std::int64_t step) const {
    constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
    const int now = Percent(written, span_);
    // Found by halving over the steps, between the next one and the first
    // at or past the span, where the percentage is at least 100.
    std::int64_t lo = written / step + 1;
    const std::int64_t hi0 = std::min(span_ / step + 1, kNever / step);
    if (now >= 100 || lo > hi0) return kNever;
    std::int64_t hi = hi0;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (Percent(mid * step, span_) > now)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo * step;
}

void ProgressReport::CountBlock(CopyState& state, std::int64_t bytes) {
    state.written += bytes;
    state.remaining -= bytes;
    shown_ = tracker_(state.written);
    host_.Progress(shown_);
}

void ProgressReport::CountBlocks(CopyState& state, std::int64_t bytes) {
    const std::int64_t to = state.written + bytes;
    // The block loop would show a value after every block: the first one's,
    // then each change up to the last one's.
    std::int64_t at = std::min(to, state.written + kBlock<std::int64_t>);
    for (;;) {
        state.remaining -= at - state.written;
        state.written = at;
        Show(tracker_(at));
        if (at >= to) return;
        at = std::min(to, tracker_.NextChange(at, kBlock<std::int64_t>));
    }
}

void ProgressReport::Show(int percent) {
    if (percent == shown_) return;
    shown_ = percent;
    host_.Progress(percent);
}

}  // namespace sliverton
