#include "range_copy.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "host.h"
#include "numbers.h"
#include "platform.h"
#include "settings.h"

namespace sliverton {

void SettingsNameRecorder::RecordNames(const std::string& fromName, const std::string& toName) {
    SettingsFile settings(path_);
    settings.WriteString(kSettingsSection, kFromNameKey, fromName);
    settings.WriteString(kSettingsSection, kToNameKey, toName);
}

bool SettingsNameRecorder::KeepsNamesIn(const std::string& name) { return IsSettingsFile(path_, name); }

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

void Problem(Host& host, const char* text) { host.Notice("Problem.", text, NoticeIcon::None); }

enum class ChunkResult { Moved, Stopped, NoFastPath };

// Moves one chunk in a single transfer, then accounts for it block by block
// exactly as the block loop would have: the same counters, one progress value
// and one pump per block. Anything short of a whole chunk is taken back, so
// the block loop redoes it and reports a failure at the block where it
// happens, with exactly the bytes of the blocks before it in the target.
ChunkResult TransferChunk(File& source, File& target, CopyState& state, PercentTracker& percent, Host& host) {
    // The target was created empty and holds exactly what has been counted.
    const std::int64_t chunkStart = state.written;
    const std::optional<std::size_t> moved = source.Transfer(target, kTransferChunk);
    if (!moved) return ChunkResult::NoFastPath;
    if (*moved != kTransferChunk) {
        target.Truncate(chunkStart);
        source.Seek(state.posFrom + chunkStart);
        return ChunkResult::NoFastPath;
    }
    try {
        for (std::size_t block = 0; block < kTransferChunk / kBlockSize; ++block) {
            state.written += static_cast<std::int64_t>(kBlockSize);
            state.remaining -= static_cast<std::int64_t>(kBlockSize);
            host.Progress(percent(state.written));
            host.EventPump();
            if (state.stopRequested) {
                // The block loop would not have written the rest of the chunk.
                target.Truncate(state.written);
                return ChunkResult::Stopped;
            }
        }
    } catch (...) {
        // Same for an error escaping from the pump; the error is what matters.
        try {
            target.Truncate(state.written);
        } catch (...) {
        }
        throw;
    }
    return ChunkResult::Moved;
}

}  // namespace

CopyOutcome CopyRange(const CopyFields& fields, CopyState& state, CopyServices sv) {
    // OK pressed again while a run is pumping events or showing a notice.
    if (state.running) return CopyOutcome::Busy;
    RunGuard guard(state);

    state.posFrom = StrToInt64(Trim(fields.from));
    state.posTo = StrToInt64(Trim(fields.to));
    // Wrapping subtraction: nonsense positions are refused below or fail to seek,
    // but must not overflow on the way.
    state.remaining = static_cast<std::int64_t>(static_cast<std::uint64_t>(state.posTo) -
                                                static_cast<std::uint64_t>(state.posFrom));

    if (fields.destFile.empty()) {
        Problem(sv.host, "No destination filename entered.");
        return CopyOutcome::Refused;
    }
    if (state.posTo <= state.posFrom || Trim(fields.to) == "0") {
        Problem(sv.host,
                "invalid file positions entered (slice starting position must be lower than the "
                "ending position) ...");
        return CopyOutcome::Refused;
    }

    std::unique_ptr<File> source = sv.files.OpenRead(fields.srcFile);
    if (!source) {
        Problem(sv.host, "Could not open source file.");
        return CopyOutcome::Refused;
    }
    // Before the target is created: creating it would empty the settings.
    if (sv.names.KeepsNamesIn(fields.destFile)) {
        source.reset();
        Problem(sv.host, "The destination is the program's settings file.");
        return CopyOutcome::Refused;
    }
    // Before the target is created or emptied and the names are recorded: a
    // start that can't be reached changes no file.
    source->Seek(state.posFrom);

    std::unique_ptr<File> target;
    switch (sv.files.CreateWrite(fields.destFile, source.get(), target)) {
        case CreateResult::Created:
            break;
        case CreateResult::SameFile:
            source.reset();
            Problem(sv.host, "Source and destination are the same file.");
            return CopyOutcome::Refused;
        case CreateResult::Failed:
            source.reset();
            Problem(sv.host, "Could not create target file.");
            return CopyOutcome::Refused;
    }

    sv.names.RecordNames(fields.srcFile, fields.destFile);

    sv.host.ShowProgress();
    state.written = 0;

    const std::int64_t span = state.posTo - state.posFrom;
    std::vector<char> buffer(kBlockSize);
    bool readFailed = false;
    bool shortWrite = false;
    bool fastPath = true;
    PercentTracker chunkPercent(span);
    for (;;) {
        if (fastPath && state.remaining >= static_cast<std::int64_t>(kTransferChunk)) {
            const ChunkResult chunk = TransferChunk(*source, *target, state, chunkPercent, sv.host);
            if (chunk == ChunkResult::Stopped) break;
            if (chunk == ChunkResult::Moved) {
                if (state.remaining == 0) break;
                continue;
            }
            // The end of the file, a failure or no fast path: blocks from here on.
            fastPath = false;
        }

        const std::size_t ask = static_cast<std::size_t>(std::min<std::int64_t>(kBlockSize, state.remaining));
        std::size_t numRead = 0;
        if (!source->Read(buffer.data(), ask, numRead)) {
            sv.host.Notice("Error", "Error reading source file " + fields.srcFile + " ..", NoticeIcon::Error);
            readFailed = true;
            numRead = 0;
        }
        const std::size_t numWritten = numRead ? target->Write(buffer.data(), numRead) : 0;
        state.written += static_cast<std::int64_t>(numRead);
        state.remaining -= static_cast<std::int64_t>(numWritten);
        if (numWritten != numRead) {
            // Count only what reached the target, and don't call it a success.
            state.written -= static_cast<std::int64_t>(numRead - numWritten);
            shortWrite = true;
        }

        sv.host.Progress(Percent(state.written, span));
        sv.host.EventPump();

        if (readFailed || state.remaining == 0 || numRead == 0 || shortWrite || state.written >= span ||
            state.stopRequested)
            break;
    }

    source->Close();
    target->Close();

    if (state.stopRequested) return CopyOutcome::Stopped;

    const bool partial = readFailed || shortWrite;
    sv.host.Notice(partial ? "Partial success." : "Succeeded.",
                   std::to_string(state.written) + " bytes have been written.", NoticeIcon::None);
    return partial ? CopyOutcome::Partial : CopyOutcome::Succeeded;
}

}  // namespace sliverton
