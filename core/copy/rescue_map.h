// The state of a rescue as a ddrescue mapfile: which stretches of the source
// were read, found bad or not tried yet, by the source's own offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sliverton {

// ddrescue's block states.
enum class MapStatus : char {
    NotTried = '?',
    NotTrimmed = '*',
    NotScraped = '/',
    Bad = '-',
    Finished = '+',
};

struct MapBlock {
    std::int64_t pos;
    std::int64_t size;
    MapStatus status;

    std::int64_t End() const { return pos + size; }
};

// Contiguous blocks from 0 to the extent (the source's size), neighbours of
// the same status merged, as ddrescue writes them.
class RescueMap {
public:
    explicit RescueMap(std::int64_t extent);

    // Sets [pos, pos + size) to `status`; clipped to the extent.
    void Mark(std::int64_t pos, std::int64_t size, MapStatus status);

    const std::vector<MapBlock>& Blocks() const { return blocks_; }
    std::int64_t Extent() const { return extent_; }

    // The bytes of [from, to) in one of the states.
    std::int64_t Count(std::int64_t from, std::int64_t to, MapStatus status) const;

    // The stretches of [from, to) in `status`, in order, clipped to it.
    std::vector<MapBlock> InState(std::int64_t from, std::int64_t to, MapStatus status) const;

    // The mapfile: `heading` as comment lines, the status line (the position
    // being tried, the phase, the pass), then the blocks.
    std::string Text(const std::vector<std::string>& heading, std::int64_t current, MapStatus phase,
                     int pass) const;

    // Reads a mapfile; nullopt with the reason when it is not one (blocks
    // that leave gaps or overlap, an unknown state, a number out of range).
    static std::optional<RescueMap> Parse(const std::string& text, std::string& why);

private:
    RescueMap() = default;

    std::int64_t extent_ = 0;
    std::vector<MapBlock> blocks_;
};

// The largest mapfile read: one of millions of scattered blocks is still far
// below it, and nothing larger can make us allocate without bound.
inline constexpr std::size_t kMostMapBytes = 256u << 20;

}  // namespace sliverton
