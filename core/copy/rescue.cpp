#include "copy/rescue.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "copy/open_files.h"
#include "copy/progress.h"
#include "copy/rescue_map.h"
#include "os/errors.h"
#include "os/host.h"
#include "os/platform.h"
#include "settings/settings_system.h"
#include "text/numbers.h"

namespace sliverton {

namespace {

namespace sys = settings_system;

// What a read that fails is tried again in first: a whole cluster that reads
// brings its sectors in one request.
constexpr std::int64_t kCluster = 64 << 10;
// The failed pieces in a row after which the first pass skips ahead, and the
// first skip; each skip that lands on bad ground again doubles the next.
constexpr int kFailuresBeforeSkip = 8;
constexpr std::int64_t kFirstSkip = 64 << 10;
constexpr std::int64_t kMostSkip = std::int64_t{1} << 30;
// How often the mapfile is brought up to date during a run.
constexpr std::chrono::seconds kMapEvery{2};

constexpr const char* kSliceComment = "Slice of the source: ";

// A stop asked for while reading: the map is saved, the run ends.
struct StopAsked {};

void Problem(Host& host, const std::string& text) { host.Notice(NoticeKind::Problem, "Problem.", text); }

std::string SliceLine(std::int64_t from, std::int64_t to, std::int64_t extent) {
    return kSliceComment + std::to_string(from) + " to " + std::to_string(to) + " of " +
           std::to_string(extent);
}

// The slice an earlier run of ours wrote into its map, if it did.
std::string RecordedSlice(const std::string& text) {
    const std::string key = std::string("# ") + kSliceComment;
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return {};
    const std::size_t end = text.find('\n', at);
    return text.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
}

enum class Piece { Read, Failed, End };

class Rescuer {
public:
    Rescuer(File& source, File& target, RescueMap& map, CopyState& state, Host& host,
            const RescueSettings& settings, RescueReport& report, std::int64_t from, std::int64_t end)
        : source_(source),
          target_(target),
          map_(map),
          state_(state),
          host_(host),
          settings_(settings),
          report_(report),
          from_(from),
          end_(end),
          sector_(std::max<std::int64_t>(settings.sectorSize, 1)),
          buffer_(std::make_unique<char[]>(std::max<std::size_t>(kTransferBuffer, kCluster))),
          percent_(std::max<std::int64_t>(end - from, 1)) {}

    void Run() {
        phase_ = MapStatus::NotTried;
        for (const MapBlock& area : map_.InState(from_, end_, MapStatus::NotTried))
            if (!ended_) CopyArea(area.pos, area.End());
        report_.failedReadsFirstPass = report_.failedReads;
        phase_ = MapStatus::NotScraped;
        for (const MapStatus s : {MapStatus::NotTried, MapStatus::NotTrimmed, MapStatus::NotScraped})
            for (const MapBlock& area : map_.InState(from_, end_, s))
                if (!ended_) TrimAndScrape(area.pos, area.End());
        phase_ = MapStatus::Finished;
        current_ = end_;
    }

    // The end of the source where it came before the slice's.
    std::int64_t End() const { return end_; }

    void SaveMap() {
        if (settings_.mapName.empty()) return;
        std::vector<std::string> heading = settings_.heading;
        heading.push_back(SliceLine(from_, end_, map_.Extent()));
        const std::string text = map_.Text(heading, current_, phase_, 1);
        sys::Existing old;
        sys::Error err = sys::LookAt(settings_.mapName, old);
        if (!err) err = old.refusal;
        if (!err) err = sys::ReplaceAtomically(settings_.mapName, text, old);
        if (err) throw IoError("Cannot write to map file " + settings_.mapName + ": " + sys::Message(err));
        saved_ = std::chrono::steady_clock::now();
    }

private:
    // The first pass over a stretch not tried: large transfers (holes kept),
    // and where one fails, the pieces after it.
    void CopyArea(std::int64_t pos, std::int64_t end) {
        while (pos < end && !ended_) {
            Tick(pos);
            std::int64_t limit = end;
            if (PastHole(pos, end, limit)) continue;
            const std::int64_t ask =
                std::min<std::int64_t>(static_cast<std::int64_t>(kTransferChunk), limit - pos);
            const std::int64_t moved = Transfer(pos, ask);
            pos += moved;
            if (moved < ask && !ended_) pos = PastFailure(pos, end);
        }
    }

    // Where the source tells its holes: one at `pos` is finished at once
    // (true, `pos` moved past it), else `limit` comes down to where its
    // data ends.
    bool PastHole(std::int64_t& pos, std::int64_t end, std::int64_t& limit) {
        if (!holes_) return false;
        if (pos >= dataEnd_) {
            const std::optional<std::int64_t> data = source_.DataFrom(pos);
            const std::optional<std::int64_t> hole = data == pos ? source_.HoleFrom(pos) : std::nullopt;
            if (data && *data > pos) {
                // Never written, so zeros in the target already.
                const std::int64_t to = std::min(*data, end);
                Finished(pos, to - pos);
                pos = to;
                return true;
            }
            if (hole)
                dataEnd_ = *hole;
            else
                holes_ = false;
        }
        if (holes_) limit = std::min(end, dataEnd_);
        return false;
    }

    // Moves `ask` bytes at `pos` in as few requests as the files allow; fewer
    // where a read fails or the source ends.
    std::int64_t Transfer(std::int64_t pos, std::int64_t ask) {
        source_.Seek(pos);
        target_.Seek(pos - from_);
        std::optional<std::size_t> moved =
            transfers_ ? source_.Transfer(target_, static_cast<std::size_t>(ask)) : std::nullopt;
        if (moved) {
            Finished(pos, static_cast<std::int64_t>(*moved));
            return static_cast<std::int64_t>(*moved);
        }
        transfers_ = false;
        std::int64_t done = 0;
        while (done < ask) {
            std::int64_t got = 0;
            const std::int64_t n =
                std::min<std::int64_t>(static_cast<std::int64_t>(kTransferBuffer), ask - done);
            if (ReadPiece(pos + done, n, got) != Piece::Read || got < n) return done + got;
            done += got;
        }
        return done;
    }

    // Where a large read failed: clusters until one fails, that one sector
    // by sector; a run of failed sectors skips ahead, further each time the
    // skip lands on a bad sector again. Back to large reads from the first
    // sector that reads after a skip, or after the failed cluster.
    std::int64_t PastFailure(std::int64_t pos, std::int64_t end) {
        const std::int64_t budget = std::min(end, pos + static_cast<std::int64_t>(kTransferChunk));
        pos = ClustersUntilFailure(pos, end, budget);
        if (pos >= budget) return pos;
        return SectorsPastFailure(pos, end);
    }

    // Clusters from `pos` up to `budget`: the start of the first that fails,
    // `end` where the source ends.
    std::int64_t ClustersUntilFailure(std::int64_t pos, std::int64_t end, std::int64_t budget) {
        std::int64_t got = 0;
        while (pos < budget) {
            const std::int64_t n = std::min(end, Align(pos, kCluster)) - pos;
            const Piece p = ReadPiece(pos, n, got);
            if (p == Piece::End) return end;
            if (p == Piece::Failed) return pos;
            pos += got;
        }
        return pos;
    }

    // The failed cluster at `pos` sector by sector, with the skips.
    std::int64_t SectorsPastFailure(std::int64_t pos, std::int64_t end) {
        std::int64_t got = 0;
        const std::int64_t clusterEnd = std::min(end, Align(pos, kCluster));
        int failures = 0;
        std::int64_t skip = kFirstSkip;
        while (pos < end) {
            Tick(pos);
            const std::int64_t n = std::min(end, Align(pos, sector_)) - pos;
            const Piece p = ReadPiece(pos, n, got);
            if (p == Piece::End) return end;
            if (p == Piece::Read) {
                pos += got;
                if (failures >= kFailuresBeforeSkip || pos >= clusterEnd) return pos;
                failures = 0;
                continue;
            }
            pos += n;
            if (++failures < kFailuresBeforeSkip) continue;
            // The skipped stretch stays not tried, for the last pass.
            const std::int64_t jump = std::min(end, Align(pos + skip - 1, sector_)) - pos;
            pos += std::max<std::int64_t>(jump, 0);
            skip = std::min(skip * 2, kMostSkip);
        }
        return pos;
    }

    // The last pass over a stretch not finished: large pieces back from its
    // end while they read, then sector by sector from its start, clusters
    // again once a sector reads.
    void TrimAndScrape(std::int64_t pos, std::int64_t end) {
        const std::optional<std::int64_t> trimmed = TrimBack(pos, end);
        if (!trimmed) return;
        map_.Mark(pos, *trimmed - pos, MapStatus::NotScraped);
        Scrape(pos, *trimmed);
    }

    // Clusters back from `end` while they read, then the failed one sector
    // by sector: the end of what is left, nullopt where the source ended.
    std::optional<std::int64_t> TrimBack(std::int64_t pos, std::int64_t end) {
        std::int64_t got = 0;
        while (end > pos && !ended_) {
            Tick(end);
            const std::int64_t c = std::max(pos, end % kCluster ? end - end % kCluster : end - kCluster);
            const Piece p = ReadPiece(c, end - c, got);
            if (p == Piece::End) return std::nullopt;
            if (p == Piece::Read && got == end - c) {
                end = c;
                continue;
            }
            return TrimSectors(c, end);
        }
        return end;
    }

    // The failed cluster [c, end) sector by sector, back to the first that fails.
    std::int64_t TrimSectors(std::int64_t c, std::int64_t end) {
        std::int64_t got = 0;
        while (end > c) {
            const std::int64_t s = std::max(c, end % sector_ ? end - end % sector_ : end - sector_);
            if (ReadPiece(s, end - s, got) != Piece::Read || got != end - s) break;
            end = s;
        }
        return end;
    }

    // Sector by sector from `pos`, clusters again once a sector reads.
    void Scrape(std::int64_t pos, std::int64_t end) {
        std::int64_t got = 0;
        bool lastRead = false;
        while (pos < end && !ended_) {
            Tick(pos);
            if (lastRead) {
                const std::int64_t n = std::min(end, Align(pos, kCluster)) - pos;
                const Piece p = ReadPiece(pos, n, got);
                if (p == Piece::End) return;
                if (p == Piece::Read) {
                    pos += got;
                    continue;
                }
            }
            const std::int64_t n = std::min(end, Align(pos, sector_)) - pos;
            const Piece p = ReadPiece(pos, n, got);
            if (p == Piece::End) return;
            lastRead = p == Piece::Read;
            pos += lastRead ? got : n;
        }
    }

    // The next multiple of `unit` after `pos`.
    static std::int64_t Align(std::int64_t pos, std::int64_t unit) { return (pos / unit + 1) * unit; }

    // Reads [pos, pos + n) and writes what it gets at its offset in the
    // target. A failure marks the piece bad; a read that delivers
    // nothing is the end of the source, and the slice ends there.
    Piece ReadPiece(std::int64_t pos, std::int64_t n, std::int64_t& got) {
        got = 0;
        current_ = pos;
        std::size_t numRead = 0;
        source_.Seek(pos);
        if (!source_.Read(buffer_.get(), static_cast<std::size_t>(n), numRead)) {
            ++report_.failedReads;
            // A larger piece is only known to hold a bad sector somewhere.
            map_.Mark(pos, n,
                      n > sector_ || pos % sector_ + n > sector_ ? MapStatus::NotTrimmed : MapStatus::Bad);
            return Piece::Failed;
        }
        if (numRead == 0) {
            ended_ = true;
            end_ = pos;
            return Piece::End;
        }
        got = static_cast<std::int64_t>(numRead);
        target_.Seek(pos - from_);
        target_.Write(buffer_.get(), numRead);
        Finished(pos, got);
        return Piece::Read;
    }

    void Finished(std::int64_t pos, std::int64_t n) {
        if (n <= 0) return;
        map_.Mark(pos, n, MapStatus::Finished);
        report_.readable += n;
    }

    // The run's turn for the front end: the percentage of the slice dealt
    // with, the event pump, the map now and then, and a stop asked for.
    void Tick(std::int64_t pos) {
        current_ = pos;
        state_.written = report_.readable;
        const std::int64_t left = map_.Count(from_, end_, MapStatus::NotTried);
        const int percent = percent_(std::max<std::int64_t>(end_ - from_ - left, 0));
        if (percent != shown_) host_.Progress(shown_ = percent);
        host_.EventPump();
        if (state_.stopRequested) throw StopAsked{};
        if (std::chrono::steady_clock::now() - saved_ >= kMapEvery) SaveMap();
    }

    File& source_;
    File& target_;
    RescueMap& map_;
    CopyState& state_;
    Host& host_;
    const RescueSettings& settings_;
    RescueReport& report_;
    std::int64_t from_;
    std::int64_t end_;
    std::int64_t sector_;
    std::unique_ptr<char[]> buffer_;
    PercentTracker percent_;
    int shown_ = -1;
    std::chrono::steady_clock::time_point saved_ = std::chrono::steady_clock::now();
    std::int64_t current_ = 0;
    MapStatus phase_ = MapStatus::NotTried;
    std::int64_t dataEnd_ = -1;
    bool holes_ = true;
    bool transfers_ = true;
    bool ended_ = false;
};

// The map the run starts from: the one in the mapfile, or a new one. A
// mapfile of another slice or another source is refused (a notice, nullopt).
std::optional<RescueMap> StartingMap(const RescueSettings& rs, std::int64_t from, std::int64_t end,
                                     std::int64_t extent, Host& host) {
    if (rs.mapName.empty() || !sys::Exists(rs.mapName)) return RescueMap(extent);
    std::string text;
    sys::Error err = 0;
    if (!sys::ReadWhole(rs.mapName, text, err))
        throw IoError("Cannot read map file " + rs.mapName + ": " + sys::Message(err));
    std::string why;
    std::optional<RescueMap> map = RescueMap::Parse(text, why);
    if (!map) {
        Problem(host, rs.mapName + " is no mapfile: " + why);
        return std::nullopt;
    }
    const std::string recorded = RecordedSlice(text);
    if (map->Extent() != extent || (!recorded.empty() && recorded != SliceLine(from, end, extent))) {
        Problem(host, rs.mapName + " is the map of another slice or another source (it covers " +
                          std::to_string(map->Extent()) + " bytes" +
                          (recorded.empty() ? "" : "; " + recorded) + "), not of bytes " +
                          std::to_string(from) + " to " + std::to_string(end) + " of " +
                          std::to_string(extent));
        return std::nullopt;
    }
    for (const MapBlock& b : map->Blocks())
        if (b.status != MapStatus::NotTried && (b.pos < from || b.End() > end)) {
            Problem(host, rs.mapName + " is the map of another slice: it records bytes from " +
                              std::to_string(b.pos) + " to " + std::to_string(b.End()) + ", outside bytes " +
                              std::to_string(from) + " to " + std::to_string(end));
            return std::nullopt;
        }
    return map;
}

std::vector<std::pair<std::int64_t, std::int64_t>> Unreadable(const RescueMap& map, std::int64_t from,
                                                              std::int64_t end) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const MapBlock& b : map.Blocks()) {
        const std::int64_t a = std::max(b.pos, from), e = std::min(b.End(), end);
        if (a >= e || b.status == MapStatus::Finished) continue;
        if (!out.empty() && out.back().second == a)
            out.back().second = e;
        else
            out.emplace_back(a, e);
    }
    return out;
}

// The target holds the whole slice: an unreadable tail reads as zeros too.
// Where the target can't be grown without writing, a zero goes at its last
// byte, unless that one was read (never over a byte of the slice).
void GrowTo(File& target, std::int64_t size, bool lastByteRead) {
    if (size <= 0 || target.Extend(size) || lastByteRead) return;
    const char zero = 0;
    target.Seek(size - 1);
    target.Write(&zero, 1);
}

// The map the run starts from, looked at before any file is opened: a
// refused one changes nothing (a notice, nullopt). `keep` says whether it
// records a rescue to go on with.
std::optional<RescueMap> MapBeforeOpening(const CopyFields& fields, const RescueSettings& rs,
                                          std::int64_t from, std::int64_t to, std::int64_t end,
                                          std::int64_t extent, Host& host, bool& keep) {
    keep = false;
    if (from < 0 || to <= from) return RescueMap(0);
    if (!rs.mapName.empty() &&
        (sys::SamePlace(rs.mapName, fields.srcFile) || sys::SamePlace(rs.mapName, fields.destFile))) {
        Problem(host, "The map file " + rs.mapName + " is the source or the destination.");
        return std::nullopt;
    }
    std::optional<RescueMap> map = StartingMap(rs, from, end, extent, host);
    if (map) keep = map->Count(from, end, MapStatus::NotTried) < end - from;
    return map;
}

// The run, its map saved whatever ends it: true where a stop was asked for.
bool RunSavingMap(Rescuer& rescuer) {
    try {
        rescuer.Run();
    } catch (const StopAsked&) {
        return true;
    } catch (...) {
        try {
            rescuer.SaveMap();
        } catch (...) {
        }
        throw;
    }
    return false;
}

CopyOutcome Concluded(Host& host, const RescueReport& report) {
    const bool partial = !report.unreadable.empty();
    host.Notice(partial ? NoticeKind::Partial : NoticeKind::Succeeded,
                partial ? "Partial success." : "Succeeded.",
                std::to_string(report.readable) + " bytes have been written.");
    return partial ? CopyOutcome::Partial : CopyOutcome::Succeeded;
}

}  // namespace

CopyOutcome RescueRange(const CopyFields& fields, CopyState& state, CopyServices sv, const RescueSettings& rs,
                        RescueReport& report) {
    if (state.running) return CopyOutcome::Busy;
    struct Guard {
        CopyState& s;
        ~Guard() { s.running = false; }
    } guard{state};
    state.running = true;
    state.stopRequested = false;

    const std::int64_t from = StrToInt64(Trim(fields.from)), to = StrToInt64(Trim(fields.to));
    const std::int64_t extent = rs.sourceSize > 0 ? rs.sourceSize : to;
    const std::int64_t end = rs.sourceSize > 0 ? std::min(to, rs.sourceSize) : to;
    bool keep = false;
    std::optional<RescueMap> map =
        MapBeforeOpening(fields, rs, from, to, std::max(end, from), extent, sv.host, keep);
    if (!map) return CopyOutcome::Refused;
    std::optional<OpenFiles> files = OpenOrRefuse(fields, state, sv, keep);
    if (!files) {
        if (keep)
            Problem(sv.host, rs.mapName + " records a rescue into " + fields.destFile +
                                 ", which can't be opened to go on with it.");
        return CopyOutcome::Refused;
    }
    // --resume without a map: the bytes it kept count as read.
    if (!keep && state.kept > 0) map->Mark(from, state.kept, MapStatus::Finished);
    sv.names.RecordNames(fields.srcFile, fields.destFile);
    sv.host.ShowProgress();
    report.alreadyThere = map->Count(from, std::max(end, from), MapStatus::Finished);

    Rescuer rescuer(*files->source, *files->target, *map, state, sv.host, rs, report, from,
                    std::max(end, from));
    report.readable = report.alreadyThere;
    const bool stopped = RunSavingMap(rescuer);
    const std::int64_t sliceEnd = rescuer.End();
    state.written = report.readable;
    report.unreadable = Unreadable(*map, from, sliceEnd);
    if (!stopped) {
        GrowTo(*files->target, sliceEnd - from, map->Count(sliceEnd - 1, sliceEnd, MapStatus::Finished) == 1);
        SyncServingEvents(*files->target, sv.host);
    }
    rescuer.SaveMap();
    files->source->Close();
    files->target->Close();
    if (stopped) return CopyOutcome::Stopped;

    return Concluded(sv.host, report);
}

}  // namespace sliverton
