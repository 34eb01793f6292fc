// How much the copy moves in one transfer beneath its block loop.
#pragma once

#include <chrono>
#include <cstddef>

namespace sliverton {

// Each transfer keeps the window waiting, so it should take about kAim: small
// on a slow medium, the full chunk on a fast one. The size follows the rate
// measured over a few transfers, not the time of each: with read-ahead, most
// small reads of a slow medium return at once and a few wait for a whole
// request. The sizes are whole blocks times a power of two, so a start that
// file systems can clone from stays aligned.
class Pace {
public:
    using Clock = std::chrono::steady_clock;

    Pace(std::size_t first, std::size_t most, std::size_t unit) : size_(first), most_(most), unit_(unit) {}

    std::size_t Size() const { return size_; }

    // Whether each request costs about the same, whatever its size (a failing
    // disk): fewer, larger transfers are better there.
    bool FixedCost() const { return fixedCost_; }

    // What the last transfer moved and how long it took.
    void Took(std::size_t bytes, Clock::duration took);

private:
    void WatchForFixedCost(std::size_t bytes, Clock::duration took);
    void FollowRate(std::size_t bytes, Clock::duration took);

    // A request this slow is slow for any medium that is merely slow.
    static constexpr std::chrono::milliseconds kSlow{20};
    static constexpr std::chrono::milliseconds kVerySlow{60};
    // A transfer this many times smaller than the one before it ...
    static constexpr std::size_t kMuchSmaller = 16;
    // ... that took nearly as long (4/5 of its time or more) costs per request.
    static constexpr int kNearlyAsLongNum = 4, kNearlyAsLongDen = 5;
    // So do the smallest transfers slow this many times in a row.
    static constexpr int kSlowInARow = 3;
    // The rate is measured over this many transfers, or this long.
    static constexpr int kWindowCount = 4;
    static constexpr std::chrono::milliseconds kWindow{30};
    // A transfer aims to take this long, and grows at most this much at once.
    static constexpr std::chrono::duration<double, std::milli> kAim{15};
    static constexpr std::size_t kMostGrowth = 4;

    std::size_t size_;
    std::size_t most_;
    std::size_t unit_;
    bool fixedCost_ = false;
    int slowSmallest_ = 0;
    std::size_t lastBytes_ = 0;
    Clock::duration lastTook_{};
    std::size_t windowBytes_ = 0;
    Clock::duration windowTook_{};
    int windowCount_ = 0;
};

}  // namespace sliverton
