// sliverton-cli: the range copy without a window, for scripts and servers.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "offsets.h"
#include "partitions.h"
#include "platform.h"
#include "process.h"
#include "range_copy.h"
#include "settings.h"
#include "version.h"

namespace {

using namespace sliverton;

// Typed exit codes, so scripts can tell the outcomes apart.
enum class ExitCode : int {
    Succeeded = 0,
    Refused = 1,
    Partial = 2,
    Failed = 3,
    Usage = 64,
};

constexpr const char* kUsage = "usage: sliverton-cli [--quiet] [--] SOURCE FROM TO DESTINATION";

void PrintHelp() {
    std::cout << kUsage << R"(

Copies the bytes of SOURCE from offset FROM up to, not including, offset TO
into a new file DESTINATION, and says how many bytes it wrote.

Arguments:
  SOURCE       the file to read from; it is never changed
  FROM         the offset of the first byte to copy; 0 is the first byte
  TO           the offset at which the copy ends (that byte is not copied),
               or +LENGTH for the LENGTH bytes from FROM on; a TO beyond the
               end of SOURCE copies up to its end
  DESTINATION  the file to create; an existing file of that name is replaced

Offsets:
  A decimal number (4096), or hexadecimal after "$" or "0x" ($1000, 0x1000),
  optionally followed at once by a unit:
    K  KiB  1024          kB  1000
    M  MiB  1024^2        MB  1000^2
    G  GiB  1024^3        GB  1000^3
    T  TiB  1024^4        TB  1000^4
  Values go up to 9223372036854775807 (2^63 - 1); FROM + LENGTH too. A
  negative number is taken as an offset and refused as a position.

Partitions of a disk image or a disk (MBR or GPT, 512- or 4096-byte sectors):
  sliverton-cli --partitions SOURCE
      lists the table: a line with its kind and sector size, then one line
      per partition: number, first byte, end byte (not copied), size, type
      and name, separated by tabs; exit 1 when SOURCE has no table
  sliverton-cli [--quiet] --partition N SOURCE DESTINATION
      copies partition N (numbered as Linux does: logical partitions from 5
      on), exactly its bytes; one that runs past the end of SOURCE gets what
      is there, and the outcome is a partial success (exit 2)

Options:
  -q, --quiet    no progress line on standard error
  -h, --help     show this help
      --version  show the version
  --             end of options (for names that start with a dash)

Outcome:
  "Succeeded." and "Partial success." go to standard output (to standard
  error when DESTINATION is standard output itself), every other notice and
  error to standard error, each as one line. The outcome is told once the
  bytes are on DESTINATION's disk.

Exit status:
  0   succeeded: all bytes of the slice that SOURCE holds were written
  1   refused by a check (positions, names, files); nothing was copied
  2   partial success: a read failed, DESTINATION holds the bytes before it
  3   any other error: an offset that is not valid (the message names FROM
      or TO and the text), an I/O error (named with its file), or standard
      output that could not take the outcome
  64  wrong usage: unknown option, or not four arguments; also the partition
      options in a build that cannot read partition tables

Examples:
  sliverton-cli disk.img 1MiB +512K part.bin
      copies the 512 KiB that start 1 MiB into disk.img
  sliverton-cli disk.img 0 0x200 mbr.bin
      copies the first 512 bytes (bytes 0 to 511)
)";
}

// --partition's N: a partition number, or -1.
int PartitionNumber(const std::string& text) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int n = std::stoi(text);
    return n > 0 ? n : -1;
}

// "-1", "-0x10", "-$5": a negative offset, not an option.
bool LooksNegative(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '$');
}

// Each notice is one line: control characters in the names it quotes are
// shown escaped, so a name can neither break the line nor drive the terminal.
std::string OneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7f) {
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// The outcome notice as it was printed, and why standard output refused it,
// for the final check in main.
std::string outcomeLine;
int stdoutError = 0;

class CliHost : public Host {
public:
    CliHost(bool showProgress, const CopyState& state) : showProgress_(showProgress), state_(state) {}

    // The run's target: when it is the file standard output writes to, the
    // outcome goes to standard error instead of among the bytes.
    std::string destination;

    void Notice(NoticeKind kind, const std::string& caption, const std::string& text) override {
        ClearProgressLine();
        const std::string line = caption + " " + OneLine(text);
        if (!IsOutcome(kind)) {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
            return;
        }
        outcomeLine = line;
        if (IsStandardOutput(destination)) {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
            return;
        }
        if (std::fprintf(stdout, "%s\n", line.c_str()) < 0 || std::fflush(stdout) != 0)
            if (!stdoutError) stdoutError = errno;
    }

    void ShowProgress() override { start_ = Clock::now(); }

    void Progress(int percent) override {
        if (!showProgress_ || percent == lastPercent_) return;
        lastPercent_ = percent;
        const double secs = std::chrono::duration<double>(Clock::now() - start_).count();
        const double bytes = static_cast<double>(state_.written);
        const double rate = secs > 0 ? bytes / secs / (1024.0 * 1024.0) : 0.0;
        std::fprintf(stderr, "\r%3d%%  %.0f bytes  %.1f MiB/s ", percent, bytes, rate);
        std::fflush(stderr);
        lineShown_ = true;
    }

    void EventPump() override {}

    void ClearProgressLine() {
        if (!lineShown_) return;
        std::fprintf(stderr, "\r\033[K");
        lineShown_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool showProgress_;
    bool lineShown_ = false;
    int lastPercent_ = -1;
    const CopyState& state_;
    Clock::time_point start_ = Clock::now();
};

// Table problems are refusals; a build without a table reader is used wrongly.
int PartitionFailure(const PartitionError& e) {
    const bool unavailable = e.kind == PartitionError::Kind::Unavailable;
    std::fprintf(stderr, "%s%s\n", unavailable ? "sliverton-cli: " : "", OneLine(e.what()).c_str());
    return static_cast<int>(unavailable ? ExitCode::Usage : ExitCode::Refused);
}

int ListPartitions(const std::vector<std::string>& operands) {
    if (operands.size() != 1) {
        std::fprintf(stderr, "%s\n", kUsage);
        return static_cast<int>(ExitCode::Usage);
    }
    try {
        for (const std::string& line : PartitionListing(ReadPartitionTable(operands[0])))
            std::printf("%s\n", line.c_str());
    } catch (const PartitionError& e) {
        return PartitionFailure(e);
    }
    return static_cast<int>(ExitCode::Succeeded);
}

int Run(int argc, char** argv) {
    bool quiet = false;
    bool listPartitions = false;
    std::optional<std::string> partition;  // --partition N: N
    bool partitionNext = false;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    // Taken from the file services: on Windows they are the UTF-16 command line's, in UTF-8.
    SystemFileServices files(argc, argv);
    for (const std::string& arg : files.Arguments()) {
        if (partitionNext) {
            partitionNext = false;
            partition = arg;
            continue;
        }
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-' && !LooksNegative(arg)) {
            if (arg == "--") {
                optionsEnded = true;
            } else if (arg == "-q" || arg == "--quiet") {
                quiet = true;
            } else if (arg == "-h" || arg == "--help") {
                PrintHelp();
                return static_cast<int>(ExitCode::Succeeded);
            } else if (arg == "--partitions") {
                listPartitions = true;
            } else if (arg == "--partition") {
                partition = "";
                partitionNext = true;
            } else if (arg == "--version") {
                std::printf("sliverton-cli %d.%d.%d\n", SLIVERTON_VERSION_MAJOR, SLIVERTON_VERSION_MINOR,
                            SLIVERTON_VERSION_PATCH);
                return static_cast<int>(ExitCode::Succeeded);
            } else {
                std::fprintf(stderr, "sliverton-cli: unknown option '%s'\n%s\n", arg.c_str(), kUsage);
                return static_cast<int>(ExitCode::Usage);
            }
            continue;
        }
        operands.push_back(arg);
    }
    if (listPartitions) return ListPartitions(operands);
    const int partitionNumber = partition ? PartitionNumber(*partition) : 0;
    if (partitionNumber < 0 || operands.size() != (partition ? 2u : 4u)) {
        std::fprintf(stderr, "%s\n", kUsage);
        return static_cast<int>(ExitCode::Usage);
    }

    CopyState state;
    CliHost host(!quiet && ::isatty(STDERR_FILENO), state);
    host.destination = operands.back();
    // The window's settings are no destination: a copy there would be lost, or
    // spoil the window's names, the next time it records them.
    SettingsGuard names(WindowSettingsPaths(files.ExecutablePath()));
    try {
        // Units and +LENGTH are this front end's own; the copy gets plain decimal.
        const Slice slice = partition ? Slice{} : ParseSlice(operands[1], operands[2]);
        const CopyFields fields{operands[0], operands.back(), std::to_string(slice.from),
                                std::to_string(slice.to)};
        switch (partition
                    ? CopyPartition(operands[0], partitionNumber, operands[1], state, {host, files, names})
                    : CopyRange(fields, state, {host, files, names})) {
            case CopyOutcome::Succeeded:
                return static_cast<int>(ExitCode::Succeeded);
            case CopyOutcome::Partial:
                return static_cast<int>(ExitCode::Partial);
            case CopyOutcome::Refused:
                return static_cast<int>(ExitCode::Refused);
            case CopyOutcome::Busy:
            case CopyOutcome::Stopped:
                return static_cast<int>(ExitCode::Failed);
        }
    } catch (const PartitionError& e) {
        return PartitionFailure(e);
    } catch (const std::exception& e) {
        host.ClearProgressLine();
        std::fprintf(stderr, "sliverton-cli: %s\n", OneLine(e.what()).c_str());
    }
    return static_cast<int>(ExitCode::Failed);
}

}  // namespace

int main(int argc, char** argv) {
    if (!sliverton::PrepareProcess()) return static_cast<int>(ExitCode::Failed);
    int status = Run(argc, argv);

    // Whatever was said on standard output must have arrived: a full disk, a
    // closed descriptor or a reader that quit is an error, not a success.
    // (The streams write through stdio's buffer; flushing that first keeps the reason.)
    if (std::fflush(stdout) != 0 && !stdoutError) stdoutError = errno;
    std::cout.flush();
    if (std::ferror(stdout) && !stdoutError) stdoutError = EIO;
    if (stdoutError) {
        std::string message = "Cannot write to standard output: " + std::string(std::strerror(stdoutError));
        if (!outcomeLine.empty()) message += "; the copy itself is done: " + outcomeLine;
        std::fprintf(stderr, "sliverton-cli: %s\n", message.c_str());
        status = static_cast<int>(ExitCode::Failed);
    }
    return status;
}
