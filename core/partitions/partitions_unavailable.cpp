// Builds without a partition-table reader (no libfdisk, as on Windows).
#include "partitions/partitions.h"

namespace sliverton {

bool PartitionTablesAvailable() { return false; }

PartitionTable ReadPartitionTable(const std::string&, unsigned) {
    throw PartitionError(PartitionError::Kind::Unavailable,
                         "listing partitions is not available in this build of Sliverton");
}

}  // namespace sliverton
