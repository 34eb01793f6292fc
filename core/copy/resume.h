// A copy into a target that an earlier run of the same slice left unfinished
// goes on where the target's bytes stop being the slice's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "copy/copy_fields.h"
#include "copy/range_copy.h"
#include "os/platform.h"

namespace sliverton {

// How much of a target's end is compared with the source before a copy goes
// on after it. A crash loses at most what was written but not yet on the
// medium, which the write-back bounds (kWriteBackInFlight +
// kWriteBackSpan, 10 MiB); the rest covers a file system that writes a
// file's size before its last pages. Where all of it matches, what comes
// before is trusted unread: reading it all would cost as much as a copy.
inline constexpr std::int64_t kCheckedTail = 16 << 20;
static_assert(kCheckedTail >= kWriteBackInFlight + kWriteBackSpan);
static_assert(kCheckedTail % kBlock<std::int64_t> == 0);

// What a resume found, told once it is decided and before anything is written.
struct ResumeReport {
    bool resumed = false;                              // the target existed and is gone on with
    std::int64_t found = 0;                            // bytes the target held
    std::int64_t kept = 0;                             // of which stay: the copy writes after them
    std::function<void(const ResumeReport&)> decided;  // optional
};

// What comparing the end of a target with the slice found.
struct TailCheck {
    enum class Kind {
        Matches,  // every byte checked is the slice's: go on after them
        BadTail,  // the bytes from `at` on are not: cut back there and go on
        NotOurs,  // the first byte checked already differs, at `at`
        TooLong,  // the target holds more than the slice; `sliceBytes` if known
    };
    Kind kind = Kind::Matches;
    std::int64_t at = 0;                     // target offset, a whole block for BadTail
    std::optional<std::int64_t> sliceBytes;  // TooLong: what the source has of the slice
};

// Compares the target's last stretch (from a whole block, at most
// kCheckedTail before its end `length`) with the source's bytes at the same
// offsets of the slice, which starts at `from` and holds at most `span`
// bytes. Both files are read from where they must be; a failed read throws
// IoError naming the file.
TailCheck CheckTail(File& source, std::int64_t from, std::int64_t span, File& target, std::int64_t length);

// Opens the target of a resumed copy. A missing target is created as for any
// copy. An existing regular file whose end matches the slice (after a bad
// tail is cut back) is kept: `state` then counts this run from there (posFrom
// and remaining moved past the kept bytes, kept set), the source and the
// target positioned there. Returns what CreateWrite would (Created, SameFile,
// Failed), or nothing when the target is refused with a "Problem." notice:
// one that is not a file, holds more than the slice, or is no copy of it;
// nothing was changed then.
std::optional<CreateResult> OpenResumed(const CopyFields& fields, File& source, CopyState& state,
                                        CopyServices services, std::unique_ptr<File>& target);

}  // namespace sliverton
