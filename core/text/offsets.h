// Offsets as the command line takes them: the window's numbers plus size
// units, and an end given as a length after the start.
#pragma once

#include <cstdint>
#include <string_view>

namespace sliverton {

// Blanks around the text are ignored. Then an optional sign, decimal digits or
// hex digits after "$" or "0x", and optionally one unit right after them:
// K, KiB, M, MiB, G, GiB, T, TiB (powers of 1024) or kB, MB, GB, TB (powers of
// 1000). A text that is none of these, or whose value leaves the signed 64-bit
// range (on either side, which the message tells), throws InvalidIntegerError
// naming the text.
std::int64_t ParseOffset(std::string_view text);

struct Slice {
    std::int64_t from;
    std::int64_t to;
};

// The end of a slice that starts at `from`: an offset as above, or "+LENGTH"
// for `from` + LENGTH (LENGTH unsigned). Errors name the text, as above.
std::int64_t ParseEnd(std::int64_t from, std::string_view to);

// FROM and TO of one copy; TO may be "+LENGTH", meaning FROM + LENGTH (LENGTH
// unsigned). Errors name the argument that was wrong: "FROM: ..." or "TO: ...".
// A negative or inverted slice is not refused here: the copy judges positions.
Slice ParseSlice(std::string_view from, std::string_view to);

// FROM alone, read and refused as ParseSlice does.
std::int64_t ParseSliceStart(std::string_view from);

}  // namespace sliverton
