// --partitions SOURCE: the table as lines.

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "copy_run.h"
#include "exit_code.h"
#include "output.h"
#include "remote/address.h"
#include "remote/http_source.h"

namespace sliverton::cli {

int PartitionFailure(const PartitionError& e) {
    const bool unavailable = e.kind == PartitionError::Kind::Unavailable;
    std::fprintf(stderr, "%s%s\n", unavailable ? "sliverton-cli: " : "", OneLine(e.what()).c_str());
    return Status(unavailable ? ExitCode::Usage : ExitCode::Refused);
}

namespace {

// Builds one compact line of JSON; the notice key is present only when the table has a notice.
std::string Json(const PartitionTable& table) {
    nlohmann::json parts = nlohmann::json::array();
    for (const Partition& p : table.partitions)
        parts.push_back({{"number", p.number},
                         {"first", p.first},
                         {"end", p.end},
                         {"size", p.Size()},
                         {"type", p.type},
                         {"type_code", p.typeCode},
                         {"name", p.name},
                         {"extended", p.container}});
    nlohmann::json j = {{"kind", table.kind}, {"sector_size", table.sectorSize}, {"partitions", parts}};
    if (!table.notice.empty()) j["notice"] = table.notice;
    // The replace handler puts a substitute character where a string, such as a partition's name,
    // is not valid UTF-8; the default handler would throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

// Gives the table or throws PartitionError. For a SOURCE that is no address, kept is left as it
// was, so a caller that hands it on must accept null.
PartitionTable ReadSourceTable(const Options& o, const SourceMessage& say, std::unique_ptr<File>* kept) {
    if (!IsAddress(o.Source())) return ReadPartitionTable(o.Source(), o.sectorSize);
    // Why the open failed becomes the refusal; later messages go to `say`.
    auto failure = std::make_shared<std::string>();
    // Shared rather than local, because the opened file may keep tell and call it after this
    // function has returned.
    auto opened = std::make_shared<bool>(false);
    const SourceMessage tell = [say, failure, opened](const std::string& text) {
        if (!*opened) {
            *failure = text;
        } else if (say) {
            say(text);
        }
    };
    std::int64_t size = -1;
    // size goes in as -1 and is passed to the table reader as OpenAddress leaves it.
    std::unique_ptr<File> file = OpenAddress(o.Source(), tell, &size, true);
    if (!file) throw PartitionError(PartitionError::Kind::Unreadable, *failure);
    *opened = true;
    PartitionTable table = ReadPartitionTable(*file, ShownName(o.Source()), size, o.sectorSize);
    // Handed over only once the table has been read: if the reading throws, kept is untouched and
    // the file is closed on the way out. Without kept it is closed on return.
    if (kept) *kept = std::move(file);
    return table;
}

// Standard output carries just the listing or the JSON object, while the table's notice and the
// source's messages go to standard error, so a script can parse the output as it is.
int ListPartitions(const Options& o, Output& out) {
    try {
        const PartitionTable table = ReadSourceTable(
            o,
            [](const std::string& text) {
                std::fprintf(stderr, "sliverton-cli: %s\n", OneLine(text).c_str());
            },
            nullptr);
        if (!table.notice.empty()) std::fprintf(stderr, "%s\n", OneLine(table.notice).c_str());
        if (o.json) {
            out.Say(Json(table));
        } else {
            for (const std::string& line : PartitionListing(table)) out.Say(line + "\n");
        }
    } catch (const PartitionError& e) {
        // With --json a failure is told twice, as an object on standard output and as
        // PartitionFailure's line on standard error, which also picks the exit status.
        if (o.json) {
            nlohmann::json j = {
                {"source", ShownName(o.Source())}, {"outcome", "refused"}, {"notice", e.what()}};
            out.Say(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        }
        return PartitionFailure(e);
    }
    return Status(ExitCode::Succeeded);
}

}  // namespace sliverton::cli
