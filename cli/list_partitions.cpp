// --partitions SOURCE: the table as lines.

#include <cstdio>
#include <nlohmann/json.hpp>

#include "copy_run.h"
#include "exit_code.h"
#include "output.h"
#include "remote/address.h"

namespace sliverton::cli {

int PartitionFailure(const PartitionError& e) {
    const bool unavailable = e.kind == PartitionError::Kind::Unavailable;
    std::fprintf(stderr, "%s%s\n", unavailable ? "sliverton-cli: " : "", OneLine(e.what()).c_str());
    return Status(unavailable ? ExitCode::Usage : ExitCode::Refused);
}

namespace {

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
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

// The table is read through libfdisk, from a file or a disk only.
void RefuseAddress(const std::string& source) {
    if (IsAddress(source))
        throw PartitionError(PartitionError::Kind::Unavailable,
                             ShownName(source) + ": partition tables are read from files and disks only");
}

int ListPartitions(const Options& o, Output& out) {
    try {
        RefuseAddress(o.Source());
        const PartitionTable table = ReadPartitionTable(o.Source(), o.sectorSize);
        if (!table.notice.empty()) std::fprintf(stderr, "%s\n", OneLine(table.notice).c_str());
        if (o.json) {
            out.Say(Json(table));
        } else {
            for (const std::string& line : PartitionListing(table)) out.Say(line + "\n");
        }
    } catch (const PartitionError& e) {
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
