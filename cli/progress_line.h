// The progress line on a terminal: percent, bytes written of the total in
// binary units, the rate and, once the rate has settled, the time left;
// redrawn at most ten times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace sliverton::cli {

// Seconds as "42s", "3m05s" or "1h02m".
std::string HumanDuration(double seconds);

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    // `total` is what the copy is expected to write (the slice, or less where
    // the source is known to end first).
    ProgressLine(std::FILE* out, std::int64_t total) : out_(out), total_(total) {}

    void Start() { start_ = Clock::now(); }

    // Draws the line for `written` bytes at `percent`, unless it was drawn
    // less than a tenth of a second ago.
    void Update(int percent, std::int64_t written);

    // Removes the line, so the next message starts on a clean one.
    void Clear();

    // The text of the line, for a copy `elapsed` seconds in.
    std::string Text(int percent, std::int64_t written, double elapsed) const;

private:
    std::FILE* out_;
    std::int64_t total_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point drawn_{};
    bool shown_ = false;
};

}  // namespace sliverton::cli
