#include "copy/pace.h"

#include <algorithm>

namespace sliverton {

void Pace::Took(std::size_t bytes, Clock::duration took) {
    WatchForFixedCost(bytes, took);
    lastBytes_ = bytes;
    lastTook_ = took;
    if (!fixedCost_) FollowRate(bytes, took);
}

// A medium whose every request is slow shows as a far smaller transfer that
// took nearly as long as a big, slow one, or as the smallest ones staying slow
// (a medium that is just slow makes a small read wait now and then, never
// three times in a row). From then on every transfer is as large as allowed.
void Pace::WatchForFixedCost(std::size_t bytes, Clock::duration took) {
    slowSmallest_ = took > kSlow && bytes <= unit_ ? slowSmallest_ + 1 : 0;
    if (fixedCost_) return;
    const bool nearlyAsLong = took * kNearlyAsLongDen > lastTook_ * kNearlyAsLongNum;
    if ((lastBytes_ >= kMuchSmaller * bytes && took > kVerySlow && nearlyAsLong) ||
        slowSmallest_ >= kSlowInARow) {
        fixedCost_ = true;
        size_ = most_;
    }
}

// Every few transfers, the size whose time at the rate measured is kAim.
void Pace::FollowRate(std::size_t bytes, Clock::duration took) {
    windowBytes_ += bytes;
    windowTook_ += took;
    if (++windowCount_ < kWindowCount && windowTook_ < kWindow) return;
    const double fit = windowTook_.count() > 0 ? static_cast<double>(windowBytes_) * (kAim / windowTook_)
                                               : static_cast<double>(most_);
    const std::size_t ceiling = std::min(most_, size_ * kMostGrowth);
    size_ = unit_;
    while (size_ * 2 <= ceiling && static_cast<double>(size_ * 2) <= fit) size_ *= 2;
    windowBytes_ = 0;
    windowTook_ = {};
    windowCount_ = 0;
}

}  // namespace sliverton
