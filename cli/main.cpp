// sliverton-cli: the range copy without a window, for scripts and servers.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli_files.h"
#include "digest.h"
#include "digest_file.h"
#include "errors.h"
#include "host.h"
#include "offsets.h"
#include "partitions.h"
#include "platform.h"
#include "process.h"
#include "progress_line.h"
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

constexpr const char* kUsage =
    "usage: sliverton-cli [--quiet] [--no-clobber] [--json] [--hash ALG[,ALG...]] [--verify] [--] SOURCE "
    "FROM TO "
    "DESTINATION";

// The outcome notice as it was printed, and why standard output refused it,
// for the final check in main.
std::string outcomeLine;
int stdoutError = 0;

// Writes to standard output, keeping the first reason it refused.
void Say(const std::string& text) {
    if ((std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) &&
        !stdoutError)
        stdoutError = errno;
}

void PrintHelp() {
    Say(std::string(kUsage) + R"(

Copies the bytes of SOURCE from offset FROM up to, not including, offset TO
into a new file DESTINATION, and says how many bytes it wrote.

Arguments:
  SOURCE       the file to read from; it is never changed. "-" reads standard
               input: the FROM bytes before the slice are read and dropped
               (skipped where standard input is a file), and a stream that
               ends early is the end of the source
  FROM         the offset of the first byte to copy; 0 is the first byte
  TO           the offset at which the copy ends (that byte is not copied),
               or +LENGTH for the LENGTH bytes from FROM on; a TO beyond the
               end of SOURCE copies up to its end
  DESTINATION  the file to create; an existing file of that name is replaced
               (see --no-clobber). "-" writes to standard output, which must
               not be a terminal; the outcome then goes to standard error
  A file named "-" is given as ./- (or after --, as ./-).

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
  -q, --quiet       no progress line on standard error
  -n, --no-clobber  never replace a DESTINATION that exists (not even a link
                    that leads nowhere): "Problem. DESTINATION exists", exit 1,
                    nothing changed; decided in one step with the creation
      --json        one JSON object on standard output at the end instead of
                    the outcome line: source, destination, from, to,
                    bytes_written, outcome ("succeeded", "partial", "refused",
                    "error"), notice, messages (every other notice), seconds;
                    digests (by name) with --hash, verified with --verify.
                    Bytes of a name that are not UTF-8 are written as U+FFFD
      --hash ALG[,ALG...]
                    the digests of the bytes written, computed while they
                    are copied: after "Succeeded." one line per ALG on
                    standard output, "HEX  DESTINATION" as sha256sum and its
                    kin print and check them (sha256sum -c). ALG: md5, sha1,
                    sha256, sha512, blake2b-512. After a partial success the
                    digests of the bytes written go to standard error, said
                    to be such; after a refusal or an error, none
      --verify      after the copy, read DESTINATION back from its disk and
                    compare its digest (sha256 without --hash) with the one
                    computed while copying: "DESTINATION differs from the
                    slice of SOURCE after writing", exit 3, when they differ.
                    DESTINATION must be a file or a disk: a FIFO, a device
                    or standard output is refused (exit 64) before anything
                    is copied
  -h, --help        show this help
      --version     show the version
  --                end of options (for names that start with a dash)

  The progress line (standard error on a terminal only) shows the percentage,
  the bytes written of the total, the rate and, after a second, the time left.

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
  64  wrong usage: unknown option, not four arguments, DESTINATION "-" on a
      terminal, or "-" as DESTINATION with --no-clobber or --json; an
      unknown digest, or --verify of a DESTINATION that can't be read back;
      also the partition options in a build that cannot read partition tables

Examples:
  sliverton-cli disk.img 1MiB +512K part.bin
      copies the 512 KiB that start 1 MiB into disk.img
  sliverton-cli disk.img 0 0x200 mbr.bin
      copies the first 512 bytes (bytes 0 to 511)
  sliverton-cli --hash sha256 --verify disk.img 1MiB +512K part.bin |
    tail -n +2 > part.sha256
      the same slice, checked on its disk, and its checksum line (after the
      outcome line) kept for a later sha256sum -c part.sha256
  curl -s https://example.org/disk.img | sliverton-cli - 512 +1M - | xxd
      the MiB after the first 512 bytes of a download, in a pipeline
)");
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

class CliHost : public Host {
public:
    explicit CliHost(const CopyState& state) : state_(state) {}

    // Shown on a terminal only, once the slice's length is known.
    void SetProgressLine(std::unique_ptr<cli::ProgressLine> line) { line_ = std::move(line); }

    // The outcome goes to standard error when the target is standard output,
    // instead of among the bytes; and nowhere as a line with --json.
    bool outcomeToStderr = false;
    bool json = false;
    // With --verify the outcome waits for the read-back: a target that came
    // back changed is an error, and no success is told.
    bool holdOutcome = false;

    // Every notice of the run, for --json.
    std::vector<std::string> notices;
    std::string outcome;  // the outcome notice's line

    void Notice(NoticeKind kind, const std::string& caption, const std::string& text) override {
        ClearProgressLine();
        const std::string line = caption + " " + OneLine(text);
        if (IsOutcome(kind)) {
            outcome = caption + " " + text;
            if (!json) SayOutcome(line);
            return;
        }
        notices.push_back(caption + " " + text);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }

    void ShowProgress() override {
        if (line_) line_->Start();
    }

    void Progress(int percent) override {
        if (line_) line_->Update(percent, state_.written);
    }

    void EventPump() override {}
    bool ServesWhileWaiting() const override { return false; }

    void ClearProgressLine() {
        if (line_) line_->Clear();
    }

    // Tells the outcome held back for the read-back.
    void ReleaseOutcome() {
        holdOutcome = false;
        if (!held_.empty()) SayOutcome(held_);
        held_.clear();
    }

private:
    void SayOutcome(const std::string& line) {
        if (holdOutcome) {
            held_ = line;
            return;
        }
        outcomeLine = line;
        if (outcomeToStderr) {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
            return;
        }
        if (std::fprintf(stdout, "%s\n", line.c_str()) < 0 || std::fflush(stdout) != 0)
            if (!stdoutError) stdoutError = errno;
    }

    const CopyState& state_;
    std::unique_ptr<cli::ProgressLine> line_;
    std::string held_;
};

// Table problems are refusals; a build without a table reader is used wrongly.
int PartitionFailure(const PartitionError& e) {
    const bool unavailable = e.kind == PartitionError::Kind::Unavailable;
    std::fprintf(stderr, "%s%s\n", unavailable ? "sliverton-cli: " : "", OneLine(e.what()).c_str());
    return static_cast<int>(unavailable ? ExitCode::Usage : ExitCode::Refused);
}

int ListPartitions(const std::vector<std::string>& operands) {
    try {
        for (const std::string& line : PartitionListing(ReadPartitionTable(operands[0])))
            std::printf("%s\n", line.c_str());
    } catch (const PartitionError& e) {
        return PartitionFailure(e);
    }
    return static_cast<int>(ExitCode::Succeeded);
}

struct Options {
    bool quiet = false;
    bool noClobber = false;
    bool json = false;
    std::vector<std::string> digests;  // --hash, or sha256 for --verify alone
    bool printDigests = false;         // --hash was given
    bool verify = false;
    bool listPartitions = false;
    std::optional<std::string> partition;  // --partition N: N
    std::vector<std::string> operands;
};

// --hash's list; an exit status when a name is not known.
std::optional<int> ParseDigests(const std::string& list, Options& o) {
    std::string unknown;
    std::vector<std::string> names = ParseDigestNames(list, unknown);
    if (names.empty()) {
        std::string known;
        for (const std::string& name : KnownDigests()) known += (known.empty() ? "" : ", ") + name;
        std::fprintf(stderr, "sliverton-cli: unknown digest '%s' (known: %s)\n", OneLine(unknown).c_str(),
                     known.c_str());
        return static_cast<int>(ExitCode::Usage);
    }
    o.digests = std::move(names);
    o.printDigests = true;
    return std::nullopt;
}

// Reads the options; an exit status when the program ends here (help,
// version, wrong usage).
std::optional<int> ParseOptions(const std::vector<std::string>& args, Options& o) {
    bool optionsEnded = false;
    bool partitionNext = false;
    bool hashNext = false;
    for (const std::string& arg : args) {
        if (partitionNext) {
            partitionNext = false;
            o.partition = arg;
        } else if (hashNext) {
            hashNext = false;
            if (const std::optional<int> bad = ParseDigests(arg, o)) return bad;
        } else if (optionsEnded || arg.size() < 2 || arg[0] != '-' || LooksNegative(arg)) {
            o.operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-q" || arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "-n" || arg == "--no-clobber") {
            o.noClobber = true;
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--hash") {
            hashNext = true;
        } else if (arg.rfind("--hash=", 0) == 0) {
            if (const std::optional<int> bad = ParseDigests(arg.substr(7), o)) return bad;
        } else if (arg == "--verify") {
            o.verify = true;
        } else if (arg == "--partitions") {
            o.listPartitions = true;
        } else if (arg == "--partition") {
            o.partition = "";
            partitionNext = true;
        } else if (arg == "-h" || arg == "--help") {
            PrintHelp();
            return static_cast<int>(ExitCode::Succeeded);
        } else if (arg == "--version") {
            std::printf("sliverton-cli %d.%d.%d\n", SLIVERTON_VERSION_MAJOR, SLIVERTON_VERSION_MINOR,
                        SLIVERTON_VERSION_PATCH);
            return static_cast<int>(ExitCode::Succeeded);
        } else {
            std::fprintf(stderr, "sliverton-cli: unknown option '%s'\n%s\n", arg.c_str(), kUsage);
            return static_cast<int>(ExitCode::Usage);
        }
    }
    const std::size_t wanted = o.listPartitions ? 1u : o.partition ? 2u : 4u;
    if ((o.partition && PartitionNumber(*o.partition) < 0) || hashNext || o.operands.size() != wanted) {
        std::fprintf(stderr, "%s\n", kUsage);
        return static_cast<int>(ExitCode::Usage);
    }
    return std::nullopt;
}

// What refuses a DESTINATION of "-" before anything is opened.
std::optional<int> RefuseStandardOutput(const Options& o) {
    const char* why = nullptr;
    if (o.noClobber)
        why = "--no-clobber can't apply to standard output";
    else if (o.json)
        why = "--json and the slice would both go to standard output";
    else if (IsTerminal(StandardStream::Output))
        why = "standard output is a terminal; binary data is never wanted there (redirect it or pipe it)";
    if (!why) return std::nullopt;
    std::fprintf(stderr, "sliverton-cli: DESTINATION -: %s\n", why);
    return static_cast<int>(ExitCode::Usage);
}

// --verify reads DESTINATION back: refused before anything is copied where
// that can't be done. A file or a disk can be read back, and so can a name
// that does not exist yet (the copy creates a file); a FIFO, a device or
// standard output gives other bytes, or none.
std::optional<int> RefuseUnreadable(const std::string& destination) {
    std::string why;
    if (destination == "-") {
        why = "standard output";
    } else {
        std::error_code error;
        const std::filesystem::file_status st = std::filesystem::status(
            std::filesystem::path(std::u8string(destination.begin(), destination.end())), error);
        switch (st.type()) {
            case std::filesystem::file_type::fifo:
                why = "a FIFO";
                break;
            case std::filesystem::file_type::character:
                why = "a character device";
                break;
            case std::filesystem::file_type::socket:
                why = "a socket";
                break;
            default:
                break;
        }
        if (!why.empty()) why = OneLine(destination) + " is " + why;
    }
    if (why.empty()) return std::nullopt;
    std::fprintf(stderr, "sliverton-cli: --verify: DESTINATION %s, which can't be read back after writing\n",
                 why.c_str());
    return static_cast<int>(ExitCode::Usage);
}

// One line as sha256sum prints it: a name holding a backslash or a line
// break gets them escaped, and the line a leading backslash, so that
// sha256sum -c reads the name back. (On Windows the backslash is the path
// separator and stays as it is.)
std::string DigestLine(const std::string& hex, const std::string& name) {
    std::string escaped;
    for (const char c : name) {
        if (c == '\\' && kPathSeparator != '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else
            escaped += c;
    }
    return (escaped.size() != name.size() ? "\\" : "") + hex + "  " + escaped + "\n";
}

// Reads DESTINATION back from its medium (its pages dropped from memory
// first; the copy synchronised it before its outcome) and compares it with
// what was hashed while copying.
bool ReadBackMatches(FileServices& system, const std::string& destination,
                     const std::vector<std::string>& names, const std::vector<std::string>& expected,
                     std::uint64_t written) {
    std::unique_ptr<File> back = system.OpenRead(destination);
    if (!back) throw IoError(OsErrorText("read back", destination, errno));
    back->DropCache();
    std::vector<std::string> found;
    std::uint64_t bytes = 0;
    // A disk goes on after the slice; a file that grew has at least the slice's bytes to compare.
    if (!DigestOfFile(*back, static_cast<std::int64_t>(written), names, found, bytes))
        throw IoError(OsErrorText("read back", destination, EIO));
    back->Close();
    return bytes == written && found == expected;
}

// The run as one JSON object, names that are not UTF-8 with U+FFFD in place
// of the bytes it can't take.
void PrintJson(const Options& o, const std::optional<Slice>& slice, const CopyState& state,
               const CliHost& host, const char* outcome, const std::string& notice, double seconds,
               const std::vector<std::string>& digests = {}, std::optional<bool> verified = std::nullopt) {
    nlohmann::json j;
    j["source"] = o.operands[0];
    j["destination"] = o.operands.back();
    j["from"] = slice ? nlohmann::json(slice->from) : nlohmann::json(nullptr);
    j["to"] = slice ? nlohmann::json(slice->to) : nlohmann::json(nullptr);
    j["bytes_written"] = std::string(outcome) == "refused" ? 0 : state.written;
    j["outcome"] = outcome;
    j["notice"] = notice;
    j["messages"] = host.notices;
    j["seconds"] = seconds;
    if (o.printDigests && !digests.empty()) {
        nlohmann::json d = nlohmann::json::object();
        for (std::size_t i = 0; i < digests.size(); ++i) d[o.digests[i]] = digests[i];
        j["digests"] = d;
    }
    if (verified) j["verified"] = *verified;
    const std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (std::fprintf(stdout, "%s\n", text.c_str()) < 0 || std::fflush(stdout) != 0)
        if (!stdoutError) stdoutError = errno;
}

// The digest lines: after a success where the outcome went (standard output,
// unless the slice went there), after a partial success on standard error
// under a line that says whose digests they are.
void PrintDigests(const Options& o, const std::vector<std::string>& hex, bool partial, bool toStderr,
                  std::int64_t written) {
    std::string lines;
    for (const std::string& h : hex) lines += DigestLine(h, o.operands.back());
    if (partial) {
        std::fprintf(stderr, "Digests of the %lld bytes written, not of the whole slice:\n%s",
                     static_cast<long long>(written), lines.c_str());
        std::fflush(stderr);
    } else if (toStderr) {
        std::fprintf(stderr, "%s", lines.c_str());
        std::fflush(stderr);
    } else {
        Say(lines);
    }
}

const char* OutcomeName(CopyOutcome outcome) {
    switch (outcome) {
        case CopyOutcome::Succeeded:
            return "succeeded";
        case CopyOutcome::Partial:
            return "partial";
        case CopyOutcome::Refused:
            return "refused";
        case CopyOutcome::Busy:
        case CopyOutcome::Stopped:
            break;
    }
    return "error";
}

ExitCode ExitFor(CopyOutcome outcome) {
    switch (outcome) {
        case CopyOutcome::Succeeded:
            return ExitCode::Succeeded;
        case CopyOutcome::Partial:
            return ExitCode::Partial;
        case CopyOutcome::Refused:
            return ExitCode::Refused;
        case CopyOutcome::Busy:
        case CopyOutcome::Stopped:
            break;
    }
    return ExitCode::Failed;
}

// What the progress line counts up to: the slice, or less where the source
// is a file known to end first.
std::int64_t ExpectedBytes(FileServices& files, const std::string& source, const Slice& slice) {
    if (source == "-") return slice.to - slice.from;
    const FindData d = files.FindFirst(source);
    const auto size = static_cast<std::int64_t>((static_cast<std::uint64_t>(d.sizeHigh) << 32) | d.sizeLow);
    if (!d.found || d.isDirectory || size == 0) return slice.to - slice.from;
    return std::clamp<std::int64_t>(size - slice.from, 0, slice.to - slice.from);
}

int Run(int argc, char** argv) {
    Options o;
    // Taken from the file services: on Windows they are the UTF-16 command line's, in UTF-8.
    SystemFileServices system(argc, argv);
    if (const std::optional<int> done = ParseOptions(system.Arguments(), o)) return *done;
    if (o.listPartitions) return ListPartitions(o.operands);
    const std::string& destination = o.operands.back();
    if (destination == "-")
        if (const std::optional<int> refused = RefuseStandardOutput(o)) return *refused;

    if (o.verify && o.digests.empty()) o.digests = {"sha256"};
    if (o.verify && !o.listPartitions)
        if (const std::optional<int> refused = RefuseUnreadable(destination)) return *refused;

    cli::CliFiles files(system, o.noClobber);
    std::unique_ptr<DigestPipeline> digests;
    if (!o.digests.empty() && !o.listPartitions) {
        digests = std::make_unique<DigestPipeline>(o.digests);
        files.HashWrites(digests.get());
    }
    CopyState state;
    std::optional<Slice> slice;
    CliHost host(state);
    host.json = o.json;
    host.outcomeToStderr = destination == "-" || IsStandardOutput(destination);
    host.holdOutcome = o.verify;
    // The window's settings are no destination: a copy there would be lost, or
    // spoil the window's names, the next time it records them.
    SettingsGuard names(WindowSettingsPaths(system.ExecutablePath()));
    const auto started = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    try {
        // Units and +LENGTH are this front end's own; the copy gets plain decimal.
        if (o.partition) {
            // Its bytes, for the progress line and the JSON result; the copy reads the table again.
            const int number = PartitionNumber(*o.partition);
            const PartitionTable table = ReadPartitionTable(o.operands[0]);
            const Partition& p = FindPartition(table, o.operands[0], number);
            slice = Slice{p.first, p.end};
        } else {
            slice = ParseSlice(o.operands[1], o.operands[2]);
        }
        if (!o.quiet && IsTerminal(StandardStream::Error))
            host.SetProgressLine(
                std::make_unique<cli::ProgressLine>(stderr, ExpectedBytes(files, o.operands[0], *slice)));
        const CopyFields fields{o.operands[0], destination, std::to_string(slice->from),
                                std::to_string(slice->to)};
        const CopyOutcome outcome = o.partition ? CopyPartition(o.operands[0], PartitionNumber(*o.partition),
                                                                destination, state, {host, files, names})
                                                : CopyRange(fields, state, {host, files, names});
        std::vector<std::string> hex;
        std::optional<bool> verified;
        const bool wrote = outcome == CopyOutcome::Succeeded || outcome == CopyOutcome::Partial;
        if (digests && wrote) {
            if (digests->Lost())
                throw IoError("The digests of " + destination + " were lost: it was cut back");
            hex = digests->Finish();
            if (o.verify) {
                verified = ReadBackMatches(system, destination, o.digests, hex,
                                           static_cast<std::uint64_t>(state.written));
                if (!*verified) {
                    const std::string what =
                        destination + " differs from the slice of " + o.operands[0] + " after writing";
                    std::fprintf(stderr, "sliverton-cli: %s\n", OneLine(what).c_str());
                    if (o.json) PrintJson(o, slice, state, host, "error", what, seconds(), {}, verified);
                    return static_cast<int>(ExitCode::Failed);
                }
            }
        }
        host.ReleaseOutcome();
        if (o.json) {
            const bool refused = outcome == CopyOutcome::Refused && !host.notices.empty();
            PrintJson(o, slice, state, host, OutcomeName(outcome),
                      refused ? host.notices.back() : host.outcome, seconds(), hex, verified);
        } else if (o.printDigests && wrote) {
            PrintDigests(o, hex, outcome == CopyOutcome::Partial, host.outcomeToStderr, state.written);
        }
        return static_cast<int>(ExitFor(outcome));
    } catch (const PartitionError& e) {
        host.ClearProgressLine();
        if (o.json) PrintJson(o, slice, state, host, "refused", e.what(), seconds());
        return PartitionFailure(e);
    } catch (const std::exception& e) {
        host.ClearProgressLine();
        std::fprintf(stderr, "sliverton-cli: %s\n", OneLine(e.what()).c_str());
        if (o.json) PrintJson(o, slice, state, host, "error", e.what(), seconds());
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
    if (std::ferror(stdout) && !stdoutError) stdoutError = EIO;
    if (stdoutError) {
        std::string message = "Cannot write to standard output: " + std::string(std::strerror(stdoutError));
        if (!outcomeLine.empty()) message += "; the copy itself is done: " + outcomeLine;
        std::fprintf(stderr, "sliverton-cli: %s\n", message.c_str());
        status = static_cast<int>(ExitCode::Failed);
    }
    return status;
}
