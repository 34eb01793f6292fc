// Standard output as the command line uses it: one writer that keeps the
// first reason it refused and the outcome line, so the end of the run can
// tell that what was said there arrived.
#pragma once

#include <string>

#include "text/human.h"

namespace sliverton::cli {

class Output {
public:
    // Writes `text` to standard output at once, keeping the first reason it refused.
    void Say(const std::string& text);

    // The outcome line: on standard error where the slice itself goes to
    // standard output, else on standard output; kept for the final check.
    void SayOutcome(const std::string& line, bool toStderr);

    // `status`, or Failed with the reason when standard output did not take
    // everything said there (a full disk, a closed descriptor, a reader that quit).
    int Finish(int status);

private:
    std::string outcomeLine_;
    int error_ = 0;
};

// One line as sha256sum prints it: a name holding a backslash or a line
// break gets them escaped, and the line a leading backslash, so that
// sha256sum -c reads the name back. (On Windows the backslash is the path
// separator and stays as it is.)
std::string DigestLine(const std::string& hex, const std::string& name);

// A line on standard error, flushed at once.
void SayError(const std::string& line);

}  // namespace sliverton::cli
