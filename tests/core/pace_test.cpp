// The transfer size beneath the block loop at the top of what a size_t holds:
// the largest hole step is 2 GiB where size_t has 32 bits, and growing to it
// must neither wrap nor stall there.
#include "copy/pace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace sliverton {
namespace {

TEST(PaceTest, GrowsToTheLargestStepAndStaysThere) {
    using namespace std::chrono_literals;
    const std::size_t most = std::uint64_t{1} << 46 < std::numeric_limits<std::size_t>::max() / 2 + 1
                                 ? static_cast<std::size_t>(std::uint64_t{1} << 46)
                                 : std::numeric_limits<std::size_t>::max() / 2 + 1;
    Pace pace(2 << 20, most, 2048);
    // Far faster than the aim: fourfold per window, up to the most.
    for (int i = 0; i < 200; ++i) {
        pace.Took(pace.Size(), 1ns);
        ASSERT_GE(pace.Size(), 2048u);
        ASSERT_LE(pace.Size(), most);
    }
    EXPECT_EQ(pace.Size(), most);
    EXPECT_FALSE(pace.FixedCost());
}

}  // namespace
}  // namespace sliverton
