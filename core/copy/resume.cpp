/*
 * Decides whether a copy can continue in an existing target, and from which byte. OpenResumed
 * opens the target, has CheckTail compare its last stretch with the same offsets of the slice, and
 * acts on the verdict: it refuses with a notice, or moves the copy state, the source and the
 * target past the bytes that stay. A missing target goes to CreateWrite with the state's positions
 * unchanged. The comparison moves both file positions, so the final seek and Keep must come after
 * it.
 */
#include "copy/resume.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "os/errors.h"
#include "os/host.h"
#include "remote/address.h"

namespace sliverton {

namespace {

// The stretch compared at once: two buffers of it live for the check only.
constexpr std::size_t kCompareChunk = 256 << 10;

// Reads until `count` bytes or the end of the file; a failed read throws.
std::size_t ReadFull(File& file, char* buffer, std::size_t count) {
    // One read may return less than asked, so reading goes on until the count is reached. A result
    // below `count` therefore means the file ended, which CheckTail relies on.
    std::size_t done = 0;
    while (done < count) {
        std::size_t got = 0;
        if (!file.Read(buffer + done, count - done, got))
            throw IoError(OsErrorText("read", file.Name(), EIO));
        if (got == 0) break;
        done += got;
    }
    return done;
}

// Rounds down to a whole block by integer division: with 2048-byte blocks, 5000 gives 2 * 2048 =
// 4096. Meant for offsets that are not negative.
std::int64_t BlockStart(std::int64_t at) { return at / kBlock<std::int64_t> * kBlock<std::int64_t>; }

void Problem(Host& host, const std::string& text) { host.Notice(NoticeKind::Problem, "Problem.", text); }

// What the source has of the slice, where a look-up can tell (a file); for
// the notice only.
std::string SliceBytesText(FileServices& files, const CopyFields& fields, const CopyState& state,
                           const TailCheck& check) {
    const std::int64_t span = state.posTo - state.posFrom;
    if (check.sliceBytes) return "the " + std::to_string(*check.sliceBytes);
    const FindData d = files.FindFirst(fields.srcFile);
    // A size of 0 is taken as unknown, and one above INT64_MAX would not survive the cast below;
    // both fall back to the span as an upper bound.
    const std::uint64_t size = d.size;
    if (!d.found || d.isDirectory || size == 0 || size > static_cast<std::uint64_t>(INT64_MAX))
        return "the at most " + std::to_string(span);
    // With a 1000-byte source, posFrom 600 and a span of 500, this gives 400; a slice starting
    // past the end gives 0.
    const std::int64_t has =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(size) - state.posFrom, 0, span);
    return "the " + std::to_string(has);
}

}  // namespace

TailCheck CheckTail(File& source, std::int64_t from, std::int64_t span, File& target, std::int64_t length) {
    TailCheck check;
    // Decided from the lengths alone, before either file is moved or read; sliceBytes stays empty,
    // so the notice has to look the size up.
    if (length > span) {
        check.kind = TailCheck::Kind::TooLong;
        return check;
    }
    const std::int64_t start = BlockStart(std::max<std::int64_t>(0, length - kCheckedTail));
    source.Seek(from + start);
    target.Seek(start);
    std::vector<char> ours(kCompareChunk), theirs(kCompareChunk);
    for (std::int64_t at = start; at < length;) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(length - at, static_cast<std::int64_t>(kCompareChunk)));
        const std::size_t fromSource = ReadFull(source, ours.data(), want);
        // `want` never reaches past the target's length, so a source that ends inside it has less
        // of the slice than the target holds.
        if (fromSource < want) {
            check.kind = TailCheck::Kind::TooLong;
            check.sliceBytes = at + static_cast<std::int64_t>(fromSource);
            return check;
        }
        // A target that ended early (cut meanwhile) differs where it ends.
        const std::size_t fromTarget = ReadFull(target, theirs.data(), want);
        const auto differs =
            std::mismatch(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(fromTarget),
                          theirs.begin())
                .first;
        const std::size_t same = static_cast<std::size_t>(differs - ours.begin());
        // Only the bytes the target delivered were compared, so `same` is below `want` both for a
        // differing byte and for a target that came up short.
        if (same < want) {
            check.at = at + static_cast<std::int64_t>(same);
            // Only a difference at the very first byte checked rejects the target. One byte later
            // it counts as a bad tail, and rounding down then cuts back to `start`.
            if (check.at == start) {
                check.kind = TailCheck::Kind::NotOurs;
            } else {
                check.kind = TailCheck::Kind::BadTail;
                check.at = BlockStart(check.at);
            }
            return check;
        }
        at += static_cast<std::int64_t>(want);
    }
    // Also reached with an empty target: the loop never runs and 0 bytes are kept.
    check.at = length;
    return check;
}

std::optional<CreateResult> OpenResumed(const CopyFields& fields, File& source, CopyState& state,
                                        CopyServices sv, std::unique_ptr<File>& target) {
    ResumeReport& report = *sv.resume;
    report.resumed = false;
    report.found = report.kept = 0;
    std::int64_t length = 0;
    switch (sv.files.OpenToResume(fields.destFile, &source, target, length)) {
        case ResumeOpen::Missing:
            return sv.files.CreateWrite(fields.destFile, &source, target);
        case ResumeOpen::SameFile:
            return CreateResult::SameFile;
        case ResumeOpen::Failed:
            return CreateResult::Failed;
        case ResumeOpen::NotAFile:
            Problem(sv.host, fields.destFile + " is not a regular file: only a file can be gone on with");
            return std::nullopt;
        case ResumeOpen::Opened:
            break;
    }

    const std::int64_t span = state.posTo - state.posFrom;
    const TailCheck check = CheckTail(source, state.posFrom, span, *target, length);
    switch (check.kind) {
        case TailCheck::Kind::TooLong:
            target.reset();
            Problem(sv.host, fields.destFile + " holds " + std::to_string(length) + " bytes, more than " +
                                 SliceBytesText(sv.files, fields, state, check) + " bytes of the slice of " +
                                 ShownName(fields.srcFile) + "; nothing was changed");
            return std::nullopt;
        case TailCheck::Kind::NotOurs:
            target.reset();
            Problem(sv.host, fields.destFile + " is not a copy of this slice: its byte " +
                                 std::to_string(check.at) + " differs from byte " +
                                 std::to_string(state.posFrom + check.at) + " of " +
                                 ShownName(fields.srcFile) + "; nothing was changed");
            return std::nullopt;
        case TailCheck::Kind::BadTail:
        case TailCheck::Kind::Matches:
            break;
    }

    // The source first: a stream that can't go back to a cut-back point
    // fails here, with the target still as it was.
    state.kept = check.at;
    // From here source offsets count from posFrom and target offsets from kept. With posFrom 1000,
    // remaining 10000 and 4096 bytes kept, the run reads from 5096 and has 5904 left.
    state.posFrom += state.kept;
    state.remaining -= state.kept;
    source.Seek(state.posFrom);
    target->Keep(state.kept);
    report.resumed = true;
    report.found = length;
    report.kept = state.kept;
    // Called last, when the report is complete and both files are in position.
    if (report.decided) report.decided(report);
    return CreateResult::Created;
}

}  // namespace sliverton
