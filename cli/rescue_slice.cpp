// --rescue: the slice or the partition off a medium that fails to read,
// every readable byte at its offset, the map of the rest.

#include <cstdint>
#include <cstdio>

#include "copy_run.h"
#include "os/platform.h"
#include "output.h"
#include "version.h"

namespace sliverton::cli {

namespace {

// How many unreadable stretches the line on standard error names.
constexpr std::size_t kStretchesShown = 5;

std::string CommandLine(const Options& o) {
    std::string line = "sliverton-cli --rescue";
    if (!o.map.empty()) line += " --map " + o.map;
    if (o.partition) line += " --partition " + std::to_string(*o.partition);
    for (const std::string& operand : o.operands) line += " " + operand;
    return OneLine(line);
}

std::int64_t SourceSize(FileServices& files, const std::string& source) {
    const FindData d = files.FindFirst(source);
    if (!d.found || d.isDirectory) return 0;
    // No file or disk holds more; a size past it is not known.
    if (d.size > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    return static_cast<std::int64_t>(d.size);
}

// The count and the first stretches that could not be read, after the outcome.
void SayUnreadable(const RescueReport& r) {
    std::int64_t bytes = 0;
    for (const auto& [first, end] : r.unreadable) bytes += end - first;
    std::string line = "sliverton-cli: " + std::to_string(bytes) + " bytes could not be read, in " +
                       std::to_string(r.unreadable.size()) +
                       (r.unreadable.size() == 1 ? " stretch" : " stretches") + " of SOURCE:";
    for (std::size_t i = 0; i < r.unreadable.size() && i < kStretchesShown; ++i)
        line += (i ? ", [" : " [") + std::to_string(r.unreadable[i].first) + ", " +
                std::to_string(r.unreadable[i].second) + ")";
    if (r.unreadable.size() > kStretchesShown)
        line += " and " + std::to_string(r.unreadable.size() - kStretchesShown) + " more";
    SayError(line);
}

}  // namespace

CopyOutcome RescueSlice(CopyRun& run) {
    const Options& o = run.options;
    RescueSettings settings;
    settings.mapName = o.map;
    settings.sectorSize = SectorSizeOf(o.Source());
    settings.sourceSize = SourceSize(run.files, o.Source());
    settings.heading = {"Mapfile. Created by sliverton-cli " + std::to_string(SLIVERTON_VERSION_MAJOR) + "." +
                            std::to_string(SLIVERTON_VERSION_MINOR) + "." +
                            std::to_string(SLIVERTON_VERSION_PATCH),
                        "Command line: " + CommandLine(o)};
    RescueReport report;
    const auto rescue = [&](const CopyFields& fields, CopyState& state, CopyServices services) {
        return RescueRange(fields, state, services, settings, report);
    };
    CopyOutcome outcome{};
    if (o.partition) {
        // The same table, the same refusals and the same partial end as a plain partition copy.
        std::unique_ptr<File> kept;
        const PartitionTable table = ReadSourceTable(o, run.files.SourceSay(), &kept);
        run.files.KeepSource(o.Source(), std::move(kept));
        const Partition& p = CopyablePartition(table, o.Source(), *o.partition);
        run.SetSlice(Slice{p.first, p.end});
        outcome = CopyPartition(table, o.Source(), *o.partition, o.Destination(), run.state, run.Services(),
                                rescue);
    } else {
        const Slice slice = ParseSlice(o.operands[1], o.operands[2]);
        run.SetSlice(slice);
        outcome = rescue(
            CopyFields{o.Source(), o.Destination(), std::to_string(slice.from), std::to_string(slice.to)},
            run.state, run.Services());
    }
    if (outcome == CopyOutcome::Succeeded || outcome == CopyOutcome::Partial) {
        run.rescue = report;
        if (!report.unreadable.empty() && !o.json) SayUnreadable(report);
    }
    return outcome;
}

}  // namespace sliverton::cli
