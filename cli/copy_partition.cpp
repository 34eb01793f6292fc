// --partition N SOURCE DESTINATION: exactly the partition's bytes.

#include "copy_run.h"
#include "remote/address.h"

namespace sliverton::cli {

CopyOutcome CopyOnePartition(CopyRun& run) {
    const Options& o = run.options;
    // One read: the numbers shown, the progress and the bytes copied are this table's.
    std::unique_ptr<File> kept;
    const PartitionTable table = ReadSourceTable(o, run.files.SourceSay(), &kept);
    run.files.KeepSource(o.Source(), std::move(kept));
    const Partition& p = CopyablePartition(table, o.Source(), *o.partition);
    run.SetSlice(Slice{p.first, p.end});
    return CopyPartition(table, o.Source(), *o.partition, o.Destination(), run.state, run.Services());
}

}  // namespace sliverton::cli
