// --partitions SOURCE: the table as lines.

#include <cstdio>

#include "copy_run.h"
#include "exit_code.h"
#include "output.h"

namespace sliverton::cli {

int PartitionFailure(const PartitionError& e) {
    const bool unavailable = e.kind == PartitionError::Kind::Unavailable;
    std::fprintf(stderr, "%s%s\n", unavailable ? "sliverton-cli: " : "", OneLine(e.what()).c_str());
    return Status(unavailable ? ExitCode::Usage : ExitCode::Refused);
}

int ListPartitions(const Options& o, Output& out) {
    try {
        for (const std::string& line : PartitionListing(ReadPartitionTable(o.Source()))) out.Say(line + "\n");
    } catch (const PartitionError& e) {
        return PartitionFailure(e);
    }
    return Status(ExitCode::Succeeded);
}

}  // namespace sliverton::cli
