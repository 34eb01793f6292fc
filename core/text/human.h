// Text for a person to read: sizes in binary units, and names quoted in a
// message on one line.
#pragma once

#include <cstdint>
#include <string>

namespace sliverton {

// How a size in KiB and above shows its fraction.
enum class SizeDecimals {
    WhenNotWhole,  // "512 MiB", "1.5 GiB": the partition listing and menu
    Always,        // "512.0 MiB": the progress line, whose width stays put
};

// "300 B", then KiB, MiB, ... up to EiB.
std::string HumanSize(std::int64_t bytes, SizeDecimals decimals = SizeDecimals::WhenNotWhole);

// `text` with every control character escaped ("\n", "\t", "\r", else
// "\x1b"), so a name can neither break the line nor drive the terminal.
std::string OneLine(const std::string& text);

}  // namespace sliverton
