// Builds without a partition-table reader (no libfdisk, as on Windows).
#include "partitions/partitions.h"

namespace sliverton {

bool PartitionTablesAvailable() { return false; }

namespace {

[[noreturn]] void Unavailable() {
    throw PartitionError(PartitionError::Kind::Unavailable,
                         "listing partitions is not available in this build of Sliverton");
}

}  // namespace

PartitionTable ReadPartitionTable(const std::string&, unsigned) { Unavailable(); }

PartitionTable ReadPartitionTable(File&, const std::string&, std::int64_t, unsigned) { Unavailable(); }

}  // namespace sliverton
