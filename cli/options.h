// The command line's options and operands, read once at the start.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sliverton::cli {

class Output;

struct Options {
    bool quiet = false;
    bool noClobber = false;
    bool resume = false;  // go on in DESTINATION where an earlier copy stopped
    bool json = false;
    std::vector<std::string> digests;  // --hash, or sha256 for --verify alone
    bool printDigests = false;         // --hash was given
    bool verify = false;
    bool listPartitions = false;
    std::optional<int> partition;  // --partition N: N, or -1 when N is no partition number
    unsigned sectorSize = 0;       // --sector-size: 512 or 4096; 0 finds it from the table
    bool badSectorSize = false;    // --sector-size was given something else
    bool rescue = false;
    std::string map;  // --map FILE, for --rescue
    std::vector<std::string> operands;

    const std::string& Source() const { return operands.front(); }
    const std::string& Destination() const { return operands.back(); }
};

// Reads the options; an exit status when the program ends here (help,
// version, wrong usage).
std::optional<int> ParseOptions(const std::vector<std::string>& args, Options& o, Output& out);

// What refuses DESTINATION before anything is opened: "-" where the slice
// can't go to standard output, and --verify of what can't be read back.
// (--verify alone computes sha256.)
std::optional<int> RefuseDestination(Options& o);

}  // namespace sliverton::cli
