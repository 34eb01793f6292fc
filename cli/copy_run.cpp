/*
 * Sets up the state one copy shares and ties the source's messages, the resume decision and the
 * progress line to its host. The constructor installs the callbacks; SetSlice then fixes the slice
 * and the expected byte count, and must run before resume.decided is called, since that callback
 * subtracts from expected.
 */
#include "copy_run.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "os/platform.h"
#include "os/process.h"
#include "output.h"
#include "resume_run.h"

namespace sliverton::cli {

namespace {

// What the progress line counts up to: the slice, or less where the source
// is a file known to end first.
std::int64_t ExpectedBytes(FileServices& files, const std::string& source, const Slice& slice) {
    if (source == "-") return slice.to - slice.from;
    const FindData d = files.FindFirst(source);
    const auto size = static_cast<std::int64_t>(d.size);
    // A size of 0 is not taken as the source's end, so the whole slice is expected.
    if (!d.found || d.isDirectory || size == 0) return slice.to - slice.from;
    // With a size of 1000, a slice from 200 to 5000 expects 800 bytes, and one from 1500 expects
    // 0. The clamp needs slice.to to be no less than slice.from.
    return std::clamp<std::int64_t>(size - slice.from, 0, slice.to - slice.from);
}

}  // namespace

CopyRun::CopyRun(const Options& o, FileServices& systemFiles, CliFiles& cliFiles, DigestPipeline* pipeline,
                 Output& output)
    : options(o),
      system(systemFiles),
      files(cliFiles),
      digests(pipeline),
      out(output),
      host(state, output),
      names(systemFiles),
      started(std::chrono::steady_clock::now()) {
    host.json = o.json;
    host.outcomeToStderr = o.Destination() == "-" || IsStandardOutput(o.Destination());
    host.holdOutcome = o.verify;
    // The callback holds this, so the run must stay where it is for as long as files may call it.
    files.SaySource([this](const std::string& text) {
        host.ClearProgressLine();
        SayError("sliverton-cli: " + OneLine(text));
        host.notices.push_back(text);
    });
    resume.decided = [this](const ResumeReport& r) {
        SayResumed(r, options.Destination());
        // This run writes only what the target did not keep.
        if (host.HasProgressLine())
            host.SetProgressLine(
                std::make_unique<ProgressLine>(stderr, std::max<std::int64_t>(0, expected - r.kept)));
    };
}

double CopyRun::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void CopyRun::SetSlice(const Slice& s) {
    slice = s;
    expected = ExpectedBytes(files, options.Source(), s);
    if (!options.quiet && IsTerminal(StandardStream::Error))
        host.SetProgressLine(std::make_unique<ProgressLine>(stderr, expected));
}

}  // namespace sliverton::cli
