// --partitions SOURCE: the table as lines.

#include <cstdio>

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

// The table is read through libfdisk, from a file or a disk only.
void RefuseAddress(const std::string& source) {
    if (IsAddress(source))
        throw PartitionError(PartitionError::Kind::Unavailable,
                             ShownName(source) + ": partition tables are read from files and disks only");
}

int ListPartitions(const Options& o, Output& out) {
    try {
        RefuseAddress(o.Source());
        for (const std::string& line : PartitionListing(ReadPartitionTable(o.Source()))) out.Say(line + "\n");
    } catch (const PartitionError& e) {
        return PartitionFailure(e);
    }
    return Status(ExitCode::Succeeded);
}

}  // namespace sliverton::cli
