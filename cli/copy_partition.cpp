// --partition N SOURCE DESTINATION: exactly the partition's bytes.

#include "copy_run.h"
#include "remote/address.h"

namespace sliverton::cli {

CopyOutcome CopyOnePartition(CopyRun& run) {
    const Options& o = run.options;
    RefuseAddress(o.Source());
    // One read: the numbers shown, the progress and the bytes copied are this table's.
    const PartitionTable table = ReadPartitionTable(o.Source(), o.sectorSize);
    const Partition& p = CopyablePartition(table, o.Source(), *o.partition);
    run.SetSlice(Slice{p.first, p.end});
    return CopyPartition(table, o.Source(), *o.partition, o.Destination(), run.state, run.Services());
}

}  // namespace sliverton::cli
