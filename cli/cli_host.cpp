/*
 * Turns the copy's notices and progress into lines, clearing the progress line before a notice is
 * told. An outcome passes through SayOutcome, which keeps it in held_ while holdOutcome is set;
 * ReleaseOutcome then tells it.
 */
#include "cli_host.h"

#include "os/process.h"
#include "output.h"

namespace sliverton::cli {

void CliHost::Notice(NoticeKind kind, const std::string& caption, const std::string& text) {
    ClearProgressLine();
    const std::string line = caption + " " + OneLine(text);
    if (IsOutcome(kind)) {
        outcome = caption + " " + text;
        if (!json) SayOutcome(line);
        return;
    }
    notices.push_back(caption + " " + text);
    SayError(line);
}

void CliHost::ShowProgress() {
    if (line_) line_->Start();
}

void CliHost::Progress(int percent) {
    if (line_) line_->Update(percent, state_.written);
}

void CliHost::EventPump() {
    if (StopSignal() != 0) state_.stopRequested = true;
}

void CliHost::ClearProgressLine() {
    if (line_) line_->Clear();
}

void CliHost::ReleaseOutcome() {
    // Must come before SayOutcome, which would otherwise store the line in held_ again instead of
    // telling it.
    holdOutcome = false;
    if (!held_.empty()) SayOutcome(held_);
    held_.clear();
}

void CliHost::SayOutcome(const std::string& line) {
    if (holdOutcome) {
        // One line is held: a later outcome replaces it.
        held_ = line;
        return;
    }
    out_.SayOutcome(line, outcomeToStderr);
}

}  // namespace sliverton::cli
