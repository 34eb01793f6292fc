#include "copy/range_copy.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "copy/open_files.h"
#include "copy/progress.h"
#include "copy/resume.h"
#include "copy/slice_mover.h"
#include "copy/space_check.h"
#include "os/errors.h"
#include "os/host.h"
#include "os/platform.h"
#include "remote/address.h"
#include "text/numbers.h"

namespace sliverton {

namespace {

// Marks a run as going for as long as it lives, whichever way the run ends.
class RunGuard {
public:
    explicit RunGuard(CopyState& state) : state_(state) {
        state_.running = true;
        state_.stopRequested = false;
    }
    ~RunGuard() { state_.running = false; }

private:
    CopyState& state_;
};

void Problem(Host& host, const char* text) { host.Notice(NoticeKind::Problem, "Problem.", text); }

// The target a rescue left, opened as it is; Failed where there is none.
CreateResult KeptTarget(FileServices& files, const std::string& name, const File& source,
                        std::unique_ptr<File>& out) {
    std::int64_t size = 0;
    switch (files.OpenToResume(name, &source, out, size)) {
        case ResumeOpen::Opened:
            return CreateResult::Created;
        case ResumeOpen::SameFile:
            return CreateResult::SameFile;
        case ResumeOpen::Missing:
        case ResumeOpen::NotAFile:
        case ResumeOpen::Failed:
            break;
    }
    return CreateResult::Failed;
}

}  // namespace

std::optional<OpenFiles> OpenOrRefuse(const CopyFields& fields, CopyState& state, CopyServices sv,
                                      bool keepTarget) {
    state.posFrom = StrToInt64(Trim(fields.from));
    state.posTo = StrToInt64(Trim(fields.to));
    // Wrapping subtraction: nonsense positions are refused below or fail to seek,
    // but must not overflow on the way.
    state.remaining = static_cast<std::int64_t>(static_cast<std::uint64_t>(state.posTo) -
                                                static_cast<std::uint64_t>(state.posFrom));

    if (fields.destFile.empty()) {
        Problem(sv.host, "No destination filename entered.");
        return std::nullopt;
    }
    if (state.posTo <= state.posFrom || Trim(fields.to) == "0") {
        Problem(sv.host,
                "invalid file positions entered (slice starting position must be lower than the "
                "ending position) ...");
        return std::nullopt;
    }

    for (const std::string* name : {&fields.srcFile, &fields.destFile}) {
        if (const std::string why = sv.files.RefusedName(*name); !why.empty()) {
            Problem(sv.host, why.c_str());
            return std::nullopt;
        }
    }

    OpenFiles files;
    files.source = sv.files.OpenRead(fields.srcFile);
    if (!files.source) {
        Problem(sv.host, "Could not open source file.");
        return std::nullopt;
    }
    // Each refusal below closes the source before its notice is shown.
    // Before the target is created: creating it would empty the settings.
    if (sv.names.KeepsNamesIn(fields.destFile)) {
        files.source.reset();
        Problem(sv.host, "The destination is the program's settings file.");
        return std::nullopt;
    }
    // Before the target is created or emptied and the names are recorded: a
    // start that can't be reached changes no file.
    files.source->Seek(state.posFrom);
    files.source->Expect(state.posTo);

    // Before the target is created or gone on with: a disk that can't hold
    // the slice is told now, not after the copy has filled it.
    if (const std::string why =
            RoomRefusal(fields.destFile, *files.source, state.posFrom, state.posTo,
                        sv.files.RoomFor(fields.destFile, *files.source), sv.resume != nullptr);
        !why.empty()) {
        files.source.reset();
        Problem(sv.host, why.c_str());
        return std::nullopt;
    }

    state.kept = 0;
    std::optional<CreateResult> created =
        keepTarget  ? KeptTarget(sv.files, fields.destFile, *files.source, files.target)
        : sv.resume ? OpenResumed(fields, *files.source, state, sv, files.target)
                    : sv.files.CreateWrite(fields.destFile, files.source.get(), files.target);
    if (!created) return std::nullopt;  // refused, its notice shown
    switch (*created) {
        case CreateResult::Created:
            return files;
        case CreateResult::SameFile:
            files.source.reset();
            Problem(sv.host, "Source and destination are the same file.");
            return std::nullopt;
        case CreateResult::Exists:
            files.source.reset();
            Problem(sv.host, (fields.destFile + " exists").c_str());
            return std::nullopt;
        case CreateResult::ForeignLink:
            files.source.reset();
            Problem(sv.host,
                    (fields.destFile + " is another user's symbolic link; nothing is written through it")
                        .c_str());
            return std::nullopt;
        case CreateResult::DanglingLink:
            files.source.reset();
            Problem(sv.host, (fields.destFile +
                              " is a symbolic link that leads nowhere; nothing is created through it")
                                 .c_str());
            return std::nullopt;
        case CreateResult::Failed:
            break;
    }
    files.source.reset();
    Problem(sv.host, "Could not create target file.");
    return std::nullopt;
}

namespace {

// How the loop ended, besides the counters in the state.
struct LoopEnd {
    bool readFailed = false;
    bool shortWrite = false;
};

// One 2048-byte block (or the shorter last one): read, written, counted,
// shown and pumped. Says how the loop ended when this block ends it: a failed
// read (noticed at once), the end of the source, a short write, the end of
// the slice or a stop request.
std::optional<LoopEnd> OneBlock(const std::string& sourceName, OpenFiles& files, CopyState& state, Host& host,
                                ProgressReport& progress, std::vector<char>& buffer) {
    LoopEnd end;
    const std::size_t ask = AtMost(state.remaining, kBlock<std::size_t>);
    std::size_t numRead = 0;
    if (!files.source->Read(buffer.data(), ask, numRead)) {
        host.Notice(NoticeKind::Error, "Error", "Error reading source file " + sourceName + " ..");
        end.readFailed = true;
        numRead = 0;
    }
    const std::size_t numWritten = numRead ? files.target->Write(buffer.data(), numRead) : 0;
    // Only what reached the target counts, and a short write is no success.
    end.shortWrite = numWritten != numRead;
    progress.CountBlock(state, static_cast<std::int64_t>(numWritten));
    host.EventPump();

    // A failed read delivered nothing; written + remaining is the slice throughout.
    if (numRead == 0 || end.shortWrite || state.remaining == 0 || state.stopRequested) return end;
    return std::nullopt;
}

// Moves the slice: the mover's transfers and holes where they serve, 2048-byte
// blocks where they don't, every block counted and shown alike.
LoopEnd MoveSlice(const std::string& sourceName, OpenFiles& files, CopyState& state, Host& host) {
    std::vector<char> buffer(kBlock<std::size_t>);
    ProgressReport progress(host, state.posTo - state.posFrom);
    SliceMover mover(*files.source, *files.target, state, host, progress);
    for (;;) {
        const SliceMover::Step step = mover.Next();
        if (step == SliceMover::Step::Stopped) return {};
        if (step == SliceMover::Step::Moved) {
            if (state.remaining == 0) return {};
            continue;
        }
        // The next block is the block loop's; all the rest of them once the
        // mover has nothing faster to offer.
        do {
            if (const std::optional<LoopEnd> end = OneBlock(sourceName, files, state, host, progress, buffer))
                return *end;
        } while (mover.Spent());
    }
}

}  // namespace

// On a helper thread: what the medium and its own cache still hold can take a
// while (over half a second for a GiB on a virtual disk), and the window must
// not freeze meanwhile.
void SyncServingEvents(File& target, Host& host) {
    if (!host.ServesWhileWaiting()) {
        target.Sync();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr failure;
    std::thread flusher([&] {
        try {
            target.Sync();
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_one();
    });
    try {
        std::unique_lock<std::mutex> lock(m);
        while (!cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; })) {
            lock.unlock();
            host.ServeWhileWaiting();
            lock.lock();
        }
    } catch (...) {
        flusher.join();
        throw;
    }
    flusher.join();
    if (failure) std::rethrow_exception(failure);
}

namespace {

// Waits for the target's bytes to reach its medium, closes both files (a
// failure of either throws) and tells the outcome: bytes said to be written
// are on the disk.
CopyOutcome Finish(OpenFiles& files, const CopyState& state, Host& host, LoopEnd end) {
    if (!state.stopRequested) SyncServingEvents(*files.target, host);
    files.source->Close();
    files.target->Close();

    if (state.stopRequested) return CopyOutcome::Stopped;

    const bool partial = end.readFailed || end.shortWrite;
    host.Notice(partial ? NoticeKind::Partial : NoticeKind::Succeeded,
                partial ? "Partial success." : "Succeeded.",
                std::to_string(state.written) + " bytes have been written.");
    return partial ? CopyOutcome::Partial : CopyOutcome::Succeeded;
}

}  // namespace

CopyOutcome CopyRange(const CopyFields& fields, CopyState& state, CopyServices sv) {
    // OK pressed again while a run is pumping events or showing a notice.
    if (state.running) return CopyOutcome::Busy;
    RunGuard guard(state);

    std::optional<OpenFiles> files = OpenOrRefuse(fields, state, sv);
    if (!files) return CopyOutcome::Refused;

    // An address's user name and password are never stored.
    sv.names.RecordNames(ShownName(fields.srcFile), fields.destFile);
    sv.host.ShowProgress();
    state.written = 0;
    const LoopEnd end = MoveSlice(ShownName(fields.srcFile), *files, state, sv.host);
    return Finish(*files, state, sv.host, end);
}

}  // namespace sliverton
