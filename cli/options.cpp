#include "options.h"

#include <cstdio>
#include <utility>

#include "digest/digest.h"
#include "exit_code.h"
#include "os/process.h"
#include "output.h"
#include "resume_run.h"
#include "usage.h"
#include "version.h"

namespace sliverton::cli {

namespace {

// An exit status when the program ends at this option.
using Apply = std::optional<int> (*)(Options& o, const std::string& value, Output& out);

// An option: a switch that sets one field, or one that takes a value or
// ends the program, through `apply`.
struct Flag {
    const char* shortName;  // "" when there is none
    const char* longName;
    bool Options::*set = nullptr;
    Apply apply = nullptr;
    bool takesValue = false;
    bool joinedValue = false;  // also as --name=VALUE
};

// --hash's list; an exit status when a name is not known.
std::optional<int> TakeDigests(Options& o, const std::string& list, Output&) {
    std::string unknown;
    std::vector<std::string> names = ParseDigestNames(list, unknown);
    if (names.empty()) {
        std::string known;
        for (const std::string& name : KnownDigests()) known += (known.empty() ? "" : ", ") + name;
        std::fprintf(stderr, "sliverton-cli: unknown digest '%s' (known: %s)\n", OneLine(unknown).c_str(),
                     known.c_str());
        return Status(ExitCode::Usage);
    }
    o.digests = std::move(names);
    o.printDigests = true;
    return std::nullopt;
}

// --partition's N: a partition number, or -1.
int PartitionNumber(const std::string& text) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int n = std::stoi(text);
    return n > 0 ? n : -1;
}

std::optional<int> TakeMap(Options& o, const std::string& file, Output&) {
    o.map = file;
    return std::nullopt;
}

std::optional<int> ShowHelp(Options&, const std::string&, Output& out) {
    out.Say(HelpText());
    return Status(ExitCode::Succeeded);
}

std::optional<int> ShowVersion(Options&, const std::string&, Output& out) {
    out.Say("sliverton-cli " + std::to_string(SLIVERTON_VERSION_MAJOR) + "." +
            std::to_string(SLIVERTON_VERSION_MINOR) + "." + std::to_string(SLIVERTON_VERSION_PATCH) + "\n");
    return Status(ExitCode::Succeeded);
}

std::optional<int> TakePartition(Options& o, const std::string& n, Output&) {
    o.partition = PartitionNumber(n);
    return std::nullopt;
}

std::optional<int> TakeSectorSize(Options& o, const std::string& n, Output&) {
    o.badSectorSize = n != "512" && n != "4096";
    o.sectorSize = n == "4096" ? 4096u : 512u;
    return std::nullopt;
}

const Flag kFlags[] = {
    {"-q", "--quiet", &Options::quiet},
    {"-n", "--no-clobber", &Options::noClobber},
    {"", "--resume", &Options::resume},
    {"", "--json", &Options::json},
    {"", "--hash", nullptr, TakeDigests, true, true},
    {"", "--verify", &Options::verify},
    {"", "--partitions", &Options::listPartitions},
    {"", "--partition", nullptr, TakePartition, true},
    {"", "--sector-size", nullptr, TakeSectorSize, true, true},
    {"", "--rescue", &Options::rescue},
    {"", "--map", nullptr, TakeMap, true, true},
    {"-h", "--help", nullptr, ShowHelp},
    {"", "--version", nullptr, ShowVersion},
};

// "-1", "-0x10", "-$5": a negative offset, not an option.
bool LooksNegative(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '$');
}

bool IsOperand(const std::string& arg) { return arg.size() < 2 || arg[0] != '-' || LooksNegative(arg); }

// The flag `arg` names, with the value joined to it, if any.
const Flag* FindFlag(const std::string& arg, std::optional<std::string>& joined) {
    for (const Flag& flag : kFlags) {
        if (arg == flag.shortName || arg == flag.longName) return &flag;
        const std::string prefix = std::string(flag.longName) + "=";
        if (flag.joinedValue && arg.rfind(prefix, 0) == 0) {
            joined = arg.substr(prefix.size());
            return &flag;
        }
    }
    return nullptr;
}

std::optional<int> WrongUsage(const char* usage = kUsage) {
    std::fprintf(stderr, "%s\n", usage);
    return Status(ExitCode::Usage);
}

// A wrong use of the partition options is told with their own synopsis.
std::optional<int> WrongPartitionUsage(const Options& o, bool pending) {
    const bool listing = o.listPartitions, copying = o.partition.has_value();
    const bool partitionOptions = listing || copying || o.sectorSize != 0;
    if (!partitionOptions) return std::nullopt;
    if (o.partition && *o.partition < 0)
        std::fprintf(stderr,
                     "sliverton-cli: --partition takes a partition number: 1, 2, ... (5 on for an "
                     "MBR's logical partitions)\n");
    else if (o.badSectorSize)
        std::fprintf(stderr, "sliverton-cli: --sector-size is 512 or 4096\n");
    else if (listing && copying)
        std::fprintf(stderr,
                     "sliverton-cli: --partitions lists the table; --partition copies one: give one\n");
    else if (!listing && !copying)
        std::fprintf(stderr, "sliverton-cli: --sector-size goes with --partitions or --partition\n");
    else if (!pending && o.operands.size() == (listing ? 1u : 2u))
        return std::nullopt;
    return WrongUsage(kPartitionUsage);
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
    return Status(ExitCode::Usage);
}

// What keeps a DESTINATION from being read back, or "" where it can be.
const char* UnreadableKind(const std::string& destination) {
    switch (KindOf(destination)) {
        case NameKind::Fifo:
            return "a FIFO";
        case NameKind::Character:
            return "a character device";
        case NameKind::Socket:
            return "a socket";
        default:
            return "";
    }
}

// --verify reads DESTINATION back: refused before anything is copied where
// that can't be done. A file or a disk can be read back, and so can a name
// that does not exist yet (the copy creates a file); a FIFO, a device or
// standard output gives other bytes, or none.
std::optional<int> RefuseUnreadable(const std::string& destination) {
    std::string why;
    if (destination == "-") {
        why = "standard output";
    } else if (const std::string kind = UnreadableKind(destination); !kind.empty()) {
        why = OneLine(destination) + " is " + kind;
    }
    if (why.empty()) return std::nullopt;
    std::fprintf(stderr, "sliverton-cli: --verify: DESTINATION %s, which can't be read back after writing\n",
                 why.c_str());
    return Status(ExitCode::Usage);
}

// The arguments one at a time, options and operands.
struct ArgumentReader {
    Options& o;
    Output& out;
    bool optionsEnded = false;
    const Flag* pending = nullptr;  // an option whose value is the next argument

    std::optional<int> Apply(const Flag& flag, const std::string& value) {
        if (!flag.set) return flag.apply(o, value, out);
        o.*flag.set = true;
        return std::nullopt;
    }

    // An exit status when the program ends at `arg`.
    std::optional<int> Take(const std::string& arg) {
        if (const Flag* flag = std::exchange(pending, nullptr)) return Apply(*flag, arg);
        if (optionsEnded || IsOperand(arg)) {
            o.operands.push_back(arg);
            return std::nullopt;
        }
        if (arg == "--") {
            optionsEnded = true;
            return std::nullopt;
        }
        std::optional<std::string> value;
        const Flag* flag = FindFlag(arg, value);
        if (!flag) {
            std::fprintf(stderr, "sliverton-cli: unknown option '%s'\n%s\n", arg.c_str(), kUsage);
            return Status(ExitCode::Usage);
        }
        if (flag->takesValue && !value) {
            pending = flag;
            return std::nullopt;
        }
        return Apply(*flag, value.value_or(""));
    }
};

}  // namespace

std::optional<int> ParseOptions(const std::vector<std::string>& args, Options& o, Output& out) {
    ArgumentReader reader{o, out};
    for (const std::string& arg : args)
        if (const std::optional<int> done = reader.Take(arg)) return done;
    if ((o.listPartitions && o.rescue) || (!o.map.empty() && !o.rescue)) return WrongUsage();
    if (o.listPartitions || o.partition || o.sectorSize != 0)
        return WrongPartitionUsage(o, reader.pending != nullptr);
    if (reader.pending || o.operands.size() != 4u) return WrongUsage();
    return std::nullopt;
}

namespace {

// --rescue reads SOURCE again where it failed and writes each piece at its
// offset: both must be files or disks, and the digests of bytes that arrive
// out of order are not the slice's.
std::optional<int> RefuseRescue(const Options& o) {
    std::string why;
    if (o.printDigests || o.verify)
        why = std::string(o.verify ? "--verify" : "--hash") +
              " can't follow bytes written out of order, some never (hash DESTINATION afterwards)";
    else if (o.Source() == "-")
        why = "SOURCE - (standard input) can't be read again where it failed";
    else if (o.Destination() == "-")
        why = "DESTINATION - (standard output) can't take bytes at their offsets";
    else if (const std::string kind = UnreadableKind(o.Destination()); !kind.empty())
        why = "DESTINATION " + OneLine(o.Destination()) + " is " + kind +
              ", which can't take bytes at their offsets";
    if (why.empty()) return std::nullopt;
    std::fprintf(stderr, "sliverton-cli: --rescue: %s\n", why.c_str());
    return Status(ExitCode::Usage);
}

}  // namespace

std::optional<int> RefuseDestination(Options& o) {
    if (o.rescue)
        if (const std::optional<int> refused = RefuseRescue(o)) return refused;
    if (o.resume)
        if (const std::optional<int> refused = RefuseResume(o)) return refused;
    if (o.Destination() == "-")
        if (const std::optional<int> refused = RefuseStandardOutput(o)) return refused;
    if (!o.verify) return std::nullopt;
    if (o.digests.empty()) o.digests = {"sha256"};
    return RefuseUnreadable(o.Destination());
}

}  // namespace sliverton::cli
