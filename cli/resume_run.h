// --resume on the command line: what refuses it before anything is opened,
// what it says it found, and SOURCE's own digests for the read-back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "copy/resume.h"
#include "options.h"

namespace sliverton::cli {

// --resume goes on in an existing regular file, or copies into a new one:
// wrong usage with --no-clobber, into standard output, into anything else
// that exists, and with --verify of standard input (read only once).
std::optional<int> RefuseResume(const Options& o);

// What a resume found, on standard error before the copy goes on.
void SayResumed(const ResumeReport& r, const std::string& destination);

// The digests of the `length` bytes of SOURCE from `from` on, read again: a
// resumed copy kept bytes it never read from SOURCE in this run.
std::vector<std::string> SourceDigests(FileServices& files, const std::string& source, std::int64_t from,
                                       std::int64_t length, const std::vector<std::string>& names);

}  // namespace sliverton::cli
