/*
 * Writes the run's text through stdio and remembers whether standard output took it. Say keeps the
 * errno of its first failed write and lets the run go on, so a full disk behind a redirect does
 * not stop a copy; Finish, called once everything has been said, turns that into the exit status.
 * DigestLine only builds a line, which its caller has to print.
 */
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exit_code.h"
#include "os/platform.h"

namespace sliverton::cli {

void Output::Say(const std::string& text) {
    if ((std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) &&
        !error_)
        error_ = errno;
}

void Output::SayOutcome(const std::string& line, bool toStderr) {
    outcomeLine_ = line;
    if (toStderr)
        SayError(line);
    else
        Say(line + "\n");
}

int Output::Finish(int status) {
    // (Everything is written through stdio; no iostreams, whose set-up every start would pay.)
    if (std::fflush(stdout) != 0 && !error_) error_ = errno;
    // Catches a failed write to stdout that did not go through Say and so left no errno behind;
    // EIO stands in for the reason.
    if (std::ferror(stdout) && !error_) error_ = EIO;
    if (!error_) return status;
    std::string message = "Cannot write to standard output: " + std::string(std::strerror(error_));
    if (!outcomeLine_.empty()) message += "; the copy itself is done: " + outcomeLine_;
    SayError("sliverton-cli: " + message);
    return Status(ExitCode::Failed);
}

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
    // Each escape adds one character, so a changed length alone shows that something was escaped:
    // a name of 3 characters with a backslash in the middle becomes 4, and the line gets its
    // leading backslash.
    return (escaped.size() != name.size() ? "\\" : "") + hex + "  " + escaped + "\n";
}

void SayError(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace sliverton::cli
