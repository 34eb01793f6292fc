/*
 * Decides whether a resume may start, tells what it found, and reads SOURCE again for the digests
 * a read-back is compared with. RefuseResume needs only the options and a look at DESTINATION's
 * kind, so it can run before any file is opened. SayResumed and SourceDigests belong to later
 * steps, once the kept length is known. The first answers with an exit status, while SourceDigests
 * throws IoError.
 */
#include "resume_run.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "digest/digest_file.h"
#include "exit_code.h"
#include "os/errors.h"
#include "output.h"
#include "remote/address.h"

namespace sliverton::cli {

// The first reason that applies is the one told, and nullopt means go on. Reads the operands
// through Source() and Destination(), so there must be at least one.
std::optional<int> RefuseResume(const Options& o) {
    const std::string& destination = o.Destination();
    std::string why;
    if (o.noClobber) {
        why = "--no-clobber never writes into a DESTINATION that exists";
    } else if (destination == "-") {
        why = "standard output can't be gone on with";
    } else if (o.verify && o.Source() == "-") {
        why = "--verify of a resumed copy reads SOURCE again, which standard input can't be";
    } else {
        // Reached only when DESTINATION is not "-", so that name is never looked up as a file. A
        // missing name passes, since the resume is then a plain copy into a new file.
        const NameKind kind = KindOf(destination);
        if (kind != NameKind::NotFound && kind != NameKind::Regular)
            why = "DESTINATION " + OneLine(destination) + " is not a regular file";
    }
    if (why.empty()) return std::nullopt;
    SayError("sliverton-cli: --resume: " + why);
    return Status(ExitCode::Usage);
}

void SayResumed(const ResumeReport& r, const std::string& destination) {
    const std::string name = OneLine(destination);
    // Equal counts mean nothing was cut off. With 10000 bytes found and 8192 kept, the other
    // message names byte 8192 as the place where the copy goes on.
    if (r.kept == r.found)
        SayError("sliverton-cli: " + name + " already holds " + std::to_string(r.kept) +
                 " bytes of the slice; going on after them");
    else
        SayError("sliverton-cli: " + name + " held " + std::to_string(r.found) + " bytes; from byte " +
                 std::to_string(r.kept) + " on they were not the slice's: cut back to " +
                 std::to_string(r.kept) + " bytes, going on from there");
}

std::vector<std::string> SourceDigests(FileServices& files, const std::string& source, std::int64_t from,
                                       std::int64_t length, const std::vector<std::string>& names) {
    std::unique_ptr<File> file = files.OpenRead(source);
    if (!file) throw IoError(OsErrorText("read", ShownName(source), errno));
    std::vector<std::string> found;
    std::uint64_t bytes = 0;
    // A SOURCE that now ends before `length` bytes counts as a read error too: digests of fewer
    // bytes could not be compared with those of the whole slice. No errno belongs to that case,
    // hence the fixed EIO.
    if (!DigestOfSlice(*file, from, length, names, found, bytes) ||
        bytes != static_cast<std::uint64_t>(length))
        throw IoError(OsErrorText("read", ShownName(source), EIO));
    file->Close();
    return found;
}

}  // namespace sliverton::cli
