// One copy on the command line: what its actions share, from the options
// to the digests and the host, and the actions themselves.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_host.h"
#include "copy/range_copy.h"
#include "copy/rescue.h"
#include "copy/resume.h"
#include "options.h"
#include "partitions/partitions.h"
#include "settings/settings.h"
#include "text/offsets.h"

namespace sliverton {
class DigestPipeline;
}  // namespace sliverton

namespace sliverton::cli {

class Output;

struct CopyRun {
    CopyRun(const Options& o, FileServices& systemFiles, CliFiles& cliFiles, DigestPipeline* pipeline,
            Output& output);

    // Seconds since the run began, for --json.
    double Seconds() const;
    CopyServices Services() { return {host, files, names, options.resume ? &resume : nullptr}; }

    // Known once the offsets or the partition are: the progress line's total.
    void SetSlice(const Slice& s);

    const Options& options;
    FileServices& system;
    CliFiles& files;
    DigestPipeline* digests;  // null without --hash or --verify
    Output& out;
    CopyState state;
    CliHost host;
    // The window's settings are no destination: a copy there would be lost, or
    // spoil the window's names, the next time it records them.
    SettingsGuard names;
    std::optional<Slice> slice;
    std::optional<RescueReport> rescue;  // with --rescue, once it ran
    std::int64_t expected = 0;           // what the progress line counts up to
    ResumeReport resume;                 // with --resume: what the target held
    std::chrono::steady_clock::time_point started;
};

// What the run ended with, for --json.
struct JsonResult {
    const char* outcome;
    std::string notice;
    std::vector<std::string> digests = {};
    std::optional<bool> verified = std::nullopt;
};

// The actions. Each returns the run's exit status or its copy's outcome.
int ListPartitions(const Options& o, Output& out);
// The table of SOURCE, a file's, a disk's or an address's (read in ranges:
// `kept`, where given, gets the address's source, so that the partition is
// copied from the same version of the file). The source's messages go to `say`.
PartitionTable ReadSourceTable(const Options& o, const SourceMessage& say, std::unique_ptr<File>* kept);
CopyOutcome CopySlice(CopyRun& run);
CopyOutcome CopyOnePartition(CopyRun& run);
// --rescue, of the slice or the partition.
CopyOutcome RescueSlice(CopyRun& run);
// The digests, the read-back of --verify, the JSON result or the digest lines.
int VerifyAndReport(CopyRun& run, CopyOutcome outcome);

// The run as one JSON object on standard output.
void PrintJson(const CopyRun& run, const JsonResult& result);

// Table problems are refusals; a build without a table reader is used wrongly.
int PartitionFailure(const PartitionError& e);

}  // namespace sliverton::cli
