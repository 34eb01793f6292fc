// After the copy: the digests, the read-back of --verify, and the result as
// JSON or as digest lines.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "copy_run.h"
#include "digest/digest.h"
#include "digest/digest_file.h"
#include "exit_code.h"
#include "os/errors.h"
#include "output.h"
#include "remote/address.h"
#include "resume_run.h"

namespace sliverton::cli {

namespace {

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
    // A file ends where the slice does: one byte more read back (appended
    // meanwhile) is a target that differs, as is one that came back short. A
    // disk goes on after the slice.
    const bool file = KindOf(destination) == NameKind::Regular;
    const std::uint64_t length = written + (file && written < INT64_MAX ? 1 : 0);
    if (!DigestOfFile(*back, static_cast<std::int64_t>(length), names, found, bytes))
        throw IoError(OsErrorText("read back", destination, EIO));
    back->Close();
    return bytes == written && found == expected;
}

// The digest lines: after a success where the outcome went (standard output,
// unless the slice went there), after a partial success on standard error
// under a line that says whose digests they are.
void PrintDigests(CopyRun& run, const std::vector<std::string>& hex, bool partial) {
    std::string lines;
    for (const std::string& h : hex) lines += DigestLine(h, run.options.Destination());
    if (partial) {
        std::fprintf(stderr, "Digests of the %lld bytes written, not of the whole slice:\n%s",
                     static_cast<long long>(run.state.kept + run.state.written), lines.c_str());
        std::fflush(stderr);
    } else if (run.host.outcomeToStderr) {
        std::fprintf(stderr, "%s", lines.c_str());
        std::fflush(stderr);
    } else {
        run.out.Say(lines);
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

// The digests of what was written, and with --verify whether DESTINATION
// read back gives them again.
std::vector<std::string> FinishDigests(CopyRun& run, std::optional<bool>& verified) {
    const std::string& destination = run.options.Destination();
    if (run.digests->Lost()) throw IoError("The digests of " + destination + " were lost: it was cut back");
    std::vector<std::string> hex = run.digests->Finish();
    if (run.options.verify) {
        // The bytes a resumed target kept were hashed from the target itself:
        // only SOURCE can vouch for them.
        const std::int64_t total = run.state.kept + run.state.written;
        const std::vector<std::string> truth =
            run.state.kept > 0
                ? SourceDigests(run.files, run.options.Source(), run.slice->from, total, run.options.digests)
                : hex;
        verified = ReadBackMatches(run.system, destination, run.options.digests, truth,
                                   static_cast<std::uint64_t>(total));
    }
    return hex;
}

// What a stopped run leaves in DESTINATION, and how to go on from there.
std::string StoppedText(const CopyRun& run) {
    const Options& o = run.options;
    if (o.rescue)
        return "stopped: " + o.Destination() + " holds the " + std::to_string(run.state.written) +
               " bytes of the slice read so far" +
               (o.map.empty()
                    ? std::string("; without --map a new rescue reads them again")
                    : "; " + o.map + " records them, and --rescue --map " + o.map + " goes on from there");
    // The target holds exactly the blocks counted.
    return "stopped: " + o.Destination() + " holds the first " +
           std::to_string(run.state.kept + run.state.written) + " bytes of the slice (" +
           std::to_string(run.state.written) + " written by this run); --resume goes on from there";
}

}  // namespace

void PrintJson(const CopyRun& run, const JsonResult& result) {
    const Options& o = run.options;
    nlohmann::json j;
    j["source"] = ShownName(o.Source());
    j["destination"] = o.Destination();
    j["from"] = run.slice ? nlohmann::json(run.slice->from) : nlohmann::json(nullptr);
    j["to"] = run.slice ? nlohmann::json(run.slice->to) : nlohmann::json(nullptr);
    j["bytes_written"] = std::string(result.outcome) == "refused" ? 0 : run.state.written;
    j["outcome"] = result.outcome;
    j["notice"] = result.notice;
    j["messages"] = run.host.notices;
    j["seconds"] = run.Seconds();
    if (o.printDigests && !result.digests.empty()) {
        nlohmann::json d = nlohmann::json::object();
        for (std::size_t i = 0; i < result.digests.size(); ++i) d[o.digests[i]] = result.digests[i];
        j["digests"] = d;
    }
    if (result.verified) j["verified"] = *result.verified;
    if (run.rescue) {
        nlohmann::json stretches = nlohmann::json::array();
        std::int64_t bytes = 0;
        for (const auto& [first, end] : run.rescue->unreadable) {
            stretches.push_back({first, end});
            bytes += end - first;
        }
        j["unreadable"] = stretches;
        j["unreadable_bytes"] = bytes;
        j["failed_reads"] = run.rescue->failedReads;
        j["failed_reads_first_pass"] = run.rescue->failedReadsFirstPass;
        j["already_there"] = run.rescue->alreadyThere;
    }
    // How many bytes of the slice the target already held.
    if (o.resume) j["resumed_from"] = run.resume.kept;
    // Names that are not UTF-8 get U+FFFD in place of the bytes JSON can't take.
    run.out.Say(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

int VerifyAndReport(CopyRun& run, CopyOutcome outcome) {
    const Options& o = run.options;
    if (outcome == CopyOutcome::Stopped) {
        const std::string what = StoppedText(run);
        run.host.ClearProgressLine();
        SayError("sliverton-cli: " + OneLine(what));
        if (o.json) PrintJson(run, {"stopped", what});
        return Status(ExitCode::Failed);
    }
    std::vector<std::string> hex;
    std::optional<bool> verified;
    const bool wrote = outcome == CopyOutcome::Succeeded || outcome == CopyOutcome::Partial;
    if (run.digests && wrote) hex = FinishDigests(run, verified);
    if (verified == false) {
        const std::string what =
            o.Destination() + " differs from the slice of " + ShownName(o.Source()) + " after writing";
        SayError("sliverton-cli: " + OneLine(what));
        if (o.json) PrintJson(run, {"error", what, {}, verified});
        return Status(ExitCode::Failed);
    }
    run.host.ReleaseOutcome();
    if (o.json) {
        const bool refused = outcome == CopyOutcome::Refused && !run.host.notices.empty();
        PrintJson(
            run, {OutcomeName(outcome), refused ? run.host.notices.back() : run.host.outcome, hex, verified});
    } else if (o.printDigests && wrote) {
        PrintDigests(run, hex, outcome == CopyOutcome::Partial);
    }
    return Status(ExitFor(outcome));
}

}  // namespace sliverton::cli
