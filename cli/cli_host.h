// The copy's host on the command line: notices as lines on standard error,
// the outcome through the output's writer, the progress line on a terminal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "copy/range_copy.h"
#include "os/host.h"
#include "progress_line.h"

namespace sliverton::cli {

class Output;

class CliHost : public Host {
public:
    CliHost(CopyState& state, Output& out) : state_(state), out_(out) {}

    // Shown on a terminal only, once the slice's length is known.
    void SetProgressLine(std::unique_ptr<ProgressLine> line) { line_ = std::move(line); }
    bool HasProgressLine() const { return line_ != nullptr; }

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

    void Notice(NoticeKind kind, const std::string& caption, const std::string& text) override;
    void ShowProgress() override;
    void Progress(int percent) override;
    // A stop signal asks the copy to stop at this block.
    void EventPump() override;
    bool ServesWhileWaiting() const override { return false; }

    void ClearProgressLine();

    // Tells the outcome held back for the read-back.
    void ReleaseOutcome();

private:
    void SayOutcome(const std::string& line);

    CopyState& state_;
    Output& out_;
    std::unique_ptr<ProgressLine> line_;
    std::string held_;
};

}  // namespace sliverton::cli
