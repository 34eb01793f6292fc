#include "range_copy.h"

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

#include "errors.h"
#include "host.h"
#include "numbers.h"
#include "platform.h"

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

int Percent(std::int64_t written, std::int64_t span) {
    // Divide, then multiply, in extended precision, truncated toward zero.
    long double ratio = static_cast<long double>(written) / static_cast<long double>(span);
    return static_cast<int>(ratio * 100.0L);
}

// Percent for blocks that come in order, without its cost for each of them:
// truncating an extended-precision value switches the FPU's rounding mode,
// which costs more than the rest of a block's accounting together. Percent is
// monotonic in `written`, so from one exact value on, it stays the same below
// the point where the next integer could be reached.
class PercentTracker {
public:
    explicit PercentTracker(std::int64_t span) : span_(span) {}

    int operator()(std::int64_t written) {
        if (written >= recheckAt_) {
            percent_ = Percent(written, span_);
            // (p + 1) percent of the span, less a margin that dwarfs the two
            // roundings inside Percent (2^-64 each) and that of this product.
            const long double bound = static_cast<long double>(percent_ + 1) *
                                      static_cast<long double>(span_) / 100.0L * (1.0L - 0x1p-32L);
            recheckAt_ =
                bound < 0x1p63L ? static_cast<std::int64_t>(bound) : std::numeric_limits<std::int64_t>::max();
        }
        return percent_;
    }

private:
    std::int64_t span_;
    int percent_ = 0;
    std::int64_t recheckAt_ = std::numeric_limits<std::int64_t>::min();
};

void Problem(Host& host, const char* text) { host.Notice(NoticeKind::Problem, "Problem.", text); }

// How much to move in one transfer. Each transfer keeps the window waiting,
// so it should take about kAim: small on a slow medium, the full chunk on a
// fast one. The size follows the rate measured over a few transfers, not the
// time of each: with read-ahead, most small reads of a slow medium return at
// once and a few wait for a whole request. The sizes are whole blocks times a
// power of two, so a start that file systems can clone from stays aligned.
class Pace {
public:
    using Clock = std::chrono::steady_clock;

    Pace(std::size_t first, std::size_t most) : size_(first), most_(most) {}

    std::size_t Size() const { return size_; }

    // Whether each request costs about the same, whatever its size.
    bool FixedCost() const { return fixedCost_; }

    void Took(std::size_t bytes, Clock::duration took) {
        // A medium whose every request is slow, whatever its size: fewer,
        // larger transfers are better there. It shows as a far smaller
        // transfer that took nearly as long as a big, slow one, or as the
        // smallest ones staying slow (a medium that is just slow makes a
        // small read wait now and then, never three times in a row).
        slowSmallest_ = took > kSlow && bytes <= kBlockSize ? slowSmallest_ + 1 : 0;
        if (!fixedCost_ && ((lastBytes_ >= 16 * bytes && took > kVerySlow && took * 5 > lastTook_ * 4) ||
                            slowSmallest_ >= 3)) {
            fixedCost_ = true;
            size_ = most_;
        }
        lastBytes_ = bytes;
        lastTook_ = took;
        if (fixedCost_) return;

        windowBytes_ += bytes;
        windowTook_ += took;
        if (++windowCount_ < kWindowCount && windowTook_ < kWindow) return;
        const double fit = windowTook_.count() > 0 ? static_cast<double>(windowBytes_) * (kAim / windowTook_)
                                                   : static_cast<double>(most_);
        const std::size_t ceiling = std::min(most_, size_ * 4);
        size_ = kBlockSize;
        while (size_ * 2 <= ceiling && static_cast<double>(size_ * 2) <= fit) size_ *= 2;
        windowBytes_ = 0;
        windowTook_ = {};
        windowCount_ = 0;
    }

private:
    static constexpr std::chrono::milliseconds kSlow{20}, kVerySlow{60}, kWindow{30};
    static constexpr std::chrono::duration<double, std::milli> kAim{15};
    static constexpr int kWindowCount = 4;
    std::size_t size_;
    std::size_t most_;
    bool fixedCost_ = false;
    int slowSmallest_ = 0;
    std::size_t lastBytes_ = 0;
    Clock::duration lastTook_{};
    std::size_t windowBytes_ = 0;
    Clock::duration windowTook_{};
    int windowCount_ = 0;
};

// The first transfer is small, as the medium's speed is not known yet: at
// 1 MB/s this much takes 65 ms.
constexpr std::size_t kFirstTransfer = 64 << 10;

// The largest hole made at once: growing a file over a hole is one call where
// the file system keeps holes, but writes zeros where it doesn't.
constexpr std::size_t kMostHole = std::size_t{1} << 30;

// Beneath the block loop: moves whole blocks from the source to the target
// without a read and a write for each, leaving the source's holes holes in
// the target, and accounts for every block exactly as the block loop would:
// the same counters, one progress value and one pump per block, a stop
// request honoured after its block. The target always holds exactly the
// blocks counted; what it can't do is left to the block loop.
class Mover {
public:
    enum class Step { Moved, Stopped, Blocks };

    Mover(File& source, File& target, CopyState& state, Host& host, std::int64_t span)
        : source_(source), target_(target), state_(state), host_(host), percent_(span) {}

    // Moves one stretch: a hole, or data in one transfer. Blocks when the
    // next block is for the block loop (the last one, one that straddles a
    // hole's edge, one after a short transfer, or all of them when there is
    // no faster way); the loop comes back here after that block.
    Step Next() {
        if (Spent() || state_.remaining < static_cast<std::int64_t>(kBlockSize)) return Step::Blocks;
        const std::int64_t at = state_.posFrom + state_.written;
        const std::int64_t end = state_.posFrom + state_.written + state_.remaining;
        std::int64_t dataEnd = end;
        if (holes_ && at < knownDataEnd_) {
            dataEnd = std::min(knownDataEnd_, end);
        } else if (holes_) {
            const std::optional<std::int64_t> data = source_.DataFrom(at);
            std::optional<std::int64_t> hole;
            if (data && *data == at) hole = source_.HoleFrom(at);
            if (!data || (*data == at && !hole)) {
                holes_ = false;
            } else if (*data > at) {
                const std::int64_t blocks =
                    (std::min(*data, end) - at) / static_cast<std::int64_t>(kBlockSize);
                if (blocks == 0) return Step::Blocks;
                const std::optional<Step> step = Hole(blocks);
                if (step) return *step;
            } else {
                // Asked once for each stretch of data: the source may change
                // meanwhile, but that is copied either way.
                knownDataEnd_ = *hole;
                dataEnd = std::min(*hole, end);
            }
        }
        if (!transfers_) return Step::Blocks;
        const std::size_t fits =
            static_cast<std::size_t>((dataEnd - at) / static_cast<std::int64_t>(kBlockSize));
        if (fits == 0) return Step::Blocks;
        std::size_t ask = std::min(pace_.Size(), fits * kBlockSize);
        // Where every request is slow, one request per transfer: the window
        // then waits for one of them, not for the several a chunk may need.
        if (pace_.FixedCost())
            ask = std::min(ask, std::max(kBlockSize, source_.TransferStep() / kBlockSize * kBlockSize));
        return Transfer(ask);
    }

    // Nothing left that the block loop can't do as well.
    bool Spent() const { return !holes_ && !transfers_; }

private:
    // The target grown over the hole at once, then its blocks accounted.
    std::optional<Step> Hole(std::int64_t blocks) {
        const auto most = static_cast<std::int64_t>(holePace_.Size() / kBlockSize);
        blocks = std::min(blocks, most);
        const Pace::Clock::time_point started = Pace::Clock::now();
        if (!target_.Extend(state_.written + blocks * static_cast<std::int64_t>(kBlockSize))) {
            holes_ = false;
            return std::nullopt;
        }
        holePace_.Took(static_cast<std::size_t>(blocks) * kBlockSize, Pace::Clock::now() - started);
        source_.Seek(state_.posFrom + state_.written + blocks * static_cast<std::int64_t>(kBlockSize));
        return Account(blocks);
    }

    Step Transfer(std::size_t ask) {
        const Pace::Clock::time_point started = Pace::Clock::now();
        std::optional<std::size_t> moved;
        try {
            moved = source_.Transfer(target_, ask);
        } catch (const WriteError& e) {
            // The block loop would have written the whole blocks before the
            // failing one and failed there: they are counted, then the error
            // ends the run (unless a stop came first).
            if (Account(static_cast<std::int64_t>(e.written / kBlockSize)) == Step::Stopped)
                return Step::Stopped;
            throw;
        }
        if (!moved) {
            transfers_ = false;
            return Step::Blocks;
        }
        pace_.Took(*moved, Pace::Clock::now() - started);
        // What reached the target up to its last whole block stays; the
        // block loop goes on from there and reports a failure at its block,
        // reading from where the target ends whatever the transfer read.
        const std::size_t kept = *moved / kBlockSize * kBlockSize;
        if (kept != *moved) target_.Truncate(state_.written + static_cast<std::int64_t>(kept));
        if (*moved != ask) source_.Seek(state_.posFrom + state_.written + static_cast<std::int64_t>(kept));
        const Step step = Account(static_cast<std::int64_t>(kept / kBlockSize));
        return step == Step::Moved && kept != ask ? Step::Blocks : step;
    }

    Step Account(std::int64_t blocks) {
        try {
            for (std::int64_t block = 0; block < blocks; ++block) {
                state_.written += static_cast<std::int64_t>(kBlockSize);
                state_.remaining -= static_cast<std::int64_t>(kBlockSize);
                host_.Progress(percent_(state_.written));
                host_.EventPump();
                if (state_.stopRequested) {
                    // The block loop would not have written the rest.
                    target_.Truncate(state_.written);
                    return Step::Stopped;
                }
            }
        } catch (...) {
            // Same for an error escaping from the pump; the error is what matters.
            try {
                target_.Truncate(state_.written);
            } catch (...) {
            }
            throw;
        }
        return Step::Moved;
    }

    File& source_;
    File& target_;
    CopyState& state_;
    Host& host_;
    PercentTracker percent_;
    Pace pace_{kFirstTransfer, kTransferChunk};
    Pace holePace_{kTransferChunk, kMostHole};
    std::int64_t knownDataEnd_ = -1;  // the source holds data up to here
    bool holes_ = true;
    bool transfers_ = true;
};

// The two files of a run, both open.
struct OpenFiles {
    std::unique_ptr<File> source;
    std::unique_ptr<File> target;
};

// Reads the positions into `state`, checks the fields, opens the source at the
// start and creates the target. A check that fails shows its notice, and
// nothing is returned; then no file was created or emptied.
std::optional<OpenFiles> OpenOrRefuse(const CopyFields& fields, CopyState& state, CopyServices sv) {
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

    switch (sv.files.CreateWrite(fields.destFile, files.source.get(), files.target)) {
        case CreateResult::Created:
            return files;
        case CreateResult::SameFile:
            files.source.reset();
            Problem(sv.host, "Source and destination are the same file.");
            return std::nullopt;
        case CreateResult::Failed:
            break;
    }
    files.source.reset();
    Problem(sv.host, "Could not create target file.");
    return std::nullopt;
}

// How the loop ended, besides the counters in the state.
struct LoopEnd {
    bool readFailed = false;
    bool shortWrite = false;
};

// Moves the slice: the mover's transfers and holes where they serve, 2048-byte
// blocks where they don't, every block counted, reported and pumped alike.
// A failed read is noticed at once and ends the loop, as does a short write or
// a stop request.
LoopEnd MoveSlice(const std::string& sourceName, OpenFiles& files, CopyState& state, Host& host) {
    const std::int64_t span = state.posTo - state.posFrom;
    std::vector<char> buffer(kBlockSize);
    LoopEnd end;
    Mover mover(*files.source, *files.target, state, host, span);
    // The block loop takes over up to here, then hands back to the mover.
    std::int64_t blocksUntil = 0;
    for (;;) {
        if (state.written >= blocksUntil) {
            const Mover::Step step = mover.Next();
            if (step == Mover::Step::Stopped) return end;
            if (step == Mover::Step::Moved) {
                if (state.remaining == 0) return end;
                continue;
            }
            blocksUntil = mover.Spent() ? std::numeric_limits<std::int64_t>::max()
                                        : state.written + static_cast<std::int64_t>(kBlockSize);
        }

        const std::size_t ask = static_cast<std::size_t>(std::min<std::int64_t>(kBlockSize, state.remaining));
        std::size_t numRead = 0;
        if (!files.source->Read(buffer.data(), ask, numRead)) {
            host.Notice(NoticeKind::Error, "Error", "Error reading source file " + sourceName + " ..");
            end.readFailed = true;
            numRead = 0;
        }
        const std::size_t numWritten = numRead ? files.target->Write(buffer.data(), numRead) : 0;
        state.written += static_cast<std::int64_t>(numRead);
        state.remaining -= static_cast<std::int64_t>(numWritten);
        if (numWritten != numRead) {
            // Count only what reached the target, and don't call it a success.
            state.written -= static_cast<std::int64_t>(numRead - numWritten);
            end.shortWrite = true;
        }

        host.Progress(Percent(state.written, span));
        host.EventPump();

        if (end.readFailed || state.remaining == 0 || numRead == 0 || end.shortWrite ||
            state.written >= span || state.stopRequested)
            return end;
    }
}

// Flushes the target to its medium on a helper thread while the front end
// keeps serving its events: what the medium and its own cache still hold can
// take a while (over half a second for a GiB on a virtual disk), and the
// window must not freeze meanwhile. A failure of the flush is rethrown here.
void SyncServingEvents(File& target, Host& host) {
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

    sv.names.RecordNames(fields.srcFile, fields.destFile);
    sv.host.ShowProgress();
    state.written = 0;
    const LoopEnd end = MoveSlice(fields.srcFile, *files, state, sv.host);
    return Finish(*files, state, sv.host, end);
}

}  // namespace sliverton
