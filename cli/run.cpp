/*
 * Takes one run from its arguments to its exit status. Options are read and checked first, and
 * each of these steps can end the run with a status of its own. Then the file services, the
 * digests and the CopyRun that ties them together are set up, one of three copies runs, and
 * VerifyAndReport turns its outcome into the status. Exceptions from the copy or the report end
 * here as a message and a status.
 */
#include "run.h"

#include <memory>

#include "copy_run.h"
#include "digest/digest.h"
#include "exit_code.h"
#include "options.h"
#include "os/platform.h"
#include "os/process.h"
#include "output.h"

namespace sliverton::cli {

int Run(int argc, char** argv, Output& out) {
    Options o;
    // Taken from the file services: on Windows they are the UTF-16 command line's, in UTF-8.
    SystemFileServices system(argc, argv);
    if (const std::optional<int> done = ParseOptions(system.Arguments(), o, out)) return *done;
    if (o.listPartitions) return ListPartitions(o, out);
    // Has to come before the digests are set up: it takes the options by non-const reference, and
    // --verify alone gets its sha256 there.
    if (const std::optional<int> refused = RefuseDestination(o)) return *refused;

    CliFiles files(system, o.noClobber);
    std::unique_ptr<DigestPipeline> digests;
    if (!o.digests.empty()) {
        digests = std::make_unique<DigestPipeline>(o.digests);
        // `files` gets a bare pointer while `digests` keeps the ownership, so the pipeline has to
        // live for as long as writes go through `files`.
        files.HashWrites(digests.get());
    }
    CopyRun run(o, system, files, digests.get(), out);
    StopOnSignals();
    try {
        // --rescue is tested first because RescueSlice also handles --partition; the other way
        // round, a rescue of a partition would run as a plain partition copy.
        return VerifyAndReport(run, o.rescue      ? RescueSlice(run)
                                    : o.partition ? CopyOnePartition(run)
                                                  : CopySlice(run));
    } catch (const PartitionError& e) {
        // Caught ahead of the general handler, because a partition error is told as "refused" and
        // takes its status from PartitionFailure, not the plain Failed. The progress line goes
        // first so that the message does not land on it.
        run.host.ClearProgressLine();
        if (o.json) PrintJson(run, {"refused", e.what()});
        return PartitionFailure(e);
    } catch (const std::exception& e) {
        run.host.ClearProgressLine();
        SayError("sliverton-cli: " + OneLine(e.what()));
        if (o.json) PrintJson(run, {"error", e.what()});
    }
    return Status(ExitCode::Failed);
}

}  // namespace sliverton::cli
