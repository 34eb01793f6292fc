#include "window/source_probe.h"

#include "copy/copy_fields.h"
#include "os/host.h"
#include "os/platform.h"
#include "remote/address.h"
#include "text/numbers.h"

namespace sliverton {

std::string CollapseRepeats(char c, const std::string& s) {
    std::string result;
    result.reserve(s.size());
    // Starting as if a `c` had just been seen is what strips a leading run too.
    char previous = c;
    for (char ch : s) {
        if (!(ch == c && previous == c)) result.push_back(ch);
        previous = ch;
    }
    return result;
}

std::int64_t QueryFileSize(FileServices& files, const std::string& name) {
    const FindData found = files.FindFirst(name);
    if (!found.found) return 0;
    return static_cast<std::int64_t>(found.size);
}

bool FileExists(FileServices& files, const std::string& name) {
    const FindData found = files.FindFirst(name);
    return found.found && !found.isDirectory;
}

namespace {

// Joins with one separator, so a directory at the root ("/") does not double it.
std::string CompleteWithDirectory(const std::string& directory, const std::string& name) {
    const std::string joined = directory + kPathSeparator + name;
    std::string completed = CollapseRepeats(kPathSeparator, joined);
    // Collapsing also drops a leading separator, which is harmless where paths
    // start with a drive letter. Where the separator is the root itself, keep
    // one, or every completed name would turn relative.
    if constexpr (kPathSeparator == '/') {
        if (!joined.empty() && joined.front() == kPathSeparator) completed.insert(0, 1, kPathSeparator);
    }
    return completed;
}

}  // namespace

void ProbeSource(CopyFields& fields, Host& host, FileServices& files) {
    // Only a name with no separator at all is completed; anything with one,
    // relative or not, is left for the OS to resolve when it is opened.
    // An address is no name to complete.
    if (fields.srcFile.find(kPathSeparator) == std::string::npos && !IsAddress(fields.srcFile)) {
        fields.srcFile = CompleteWithDirectory(files.CurrentDirectory(), fields.srcFile);
    }

    if (FileExists(files, fields.srcFile)) {
        fields.to = std::to_string(QueryFileSize(files, fields.srcFile));
        if (Trim(fields.to) == "0") {
            host.Notice(NoticeKind::Problem, "Problem.",
                        ShownName(fields.srcFile) + " to small for splitting...");
        }
    } else {
        host.Notice(NoticeKind::Problem, "Problem.", ShownName(fields.srcFile) + " not found...");
    }

    // Reset after the notice, so the field still shows the old start while it is up.
    // (Built as a temporary: assigning the literal trips a false -Wrestrict in GCC 12.)
    fields.from = std::string("0");
}

}  // namespace sliverton
