// The partition table of a disk image or a disk: what each partition is and
// which bytes it holds, so a slice can be named by a partition's number.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "copy/range_copy.h"
#include "os/errors.h"
#include "os/platform.h"

namespace sliverton {

struct Partition {
    int number = 0;          // as Linux names it: MBR logicals from 5 on
    std::int64_t first = 0;  // the first byte
    std::int64_t end = 0;    // the byte after the last one
    std::string type;        // "Linux filesystem", "W95 FAT32 (LBA)", ...
    std::string typeCode;    // the table's own: a GPT type GUID, an MBR type byte in hex ("83")
    std::string name;        // the table's label for it; empty where the table has none
    bool container = false;  // an MBR extended partition, which holds the logicals

    std::int64_t Size() const { return end - first; }
};

struct PartitionTable {
    std::string kind;             // "gpt" or "dos"
    unsigned sectorSize = 512;    // found from the table itself for an image file
    std::int64_t sourceSize = 0;  // the image's or the disk's length in bytes
    std::vector<Partition> partitions;
    // Said beside the listing: which sector size was taken where the table
    // makes sense with both, or where the listing stops.
    std::string notice;
    // An MBR that reads sensibly with 512- and 4096-byte sectors alike, and
    // nothing on the image tells which: its partitions are not copied unasked.
    bool sectorSizeUnclear = false;
};

// Why no table could be read. Unavailable: this build has no reader.
class PartitionError : public Error {
public:
    enum class Kind { Unavailable, NoTable, Unreadable };
    PartitionError(Kind k, const std::string& message) : Error(message), kind(k) {}
    Kind kind;
};

// Whether this build can read partition tables at all.
bool PartitionTablesAvailable();

// Reads the table of `source` (a regular file or a block device), only the
// sectors the table occupies, each number checked before it is used. Throws
// PartitionError with a message that names `source` for anything that is not
// one consistent table: no table, a damaged GPT (an entry past the disk or
// beyond 64-bit byte positions, an entry array larger than a table can be), a
// hybrid MBR, overlapping partitions, an extended partition whose chain loops,
// a directory or a pipe. `sectorSize` (512 or 4096) overrides what an image's
// table is read with; 0 finds it from the table itself.
PartitionTable ReadPartitionTable(const std::string& source, unsigned sectorSize = 0);

// The same for a source read in ranges (a file on a web server) of `size`
// bytes, shown as `name`: only the ranges the table occupies are fetched
// (at most 32 MiB, whatever the server claims), with every check above. An
// MBR whose sector size only its file systems would tell is taken with 512
// and marked unclear: the file systems are not looked for there.
PartitionTable ReadPartitionTable(File& source, const std::string& name, std::int64_t size,
                                  unsigned sectorSize = 0);

// The partition numbered `number`; throws PartitionError naming the numbers
// the table has when it has no such partition.
const Partition& FindPartition(const PartitionTable& table, const std::string& source, int number);

// The listing: a header line with the table's kind and sector size, then one
// line per partition (number, first byte, end byte, size, type, name) with
// tab-separated fields and control characters escaped.
std::vector<std::string> PartitionListing(const PartitionTable& table);

// Copies partition `number` of `source` into `destination` through the same
// copy as any slice. A partition that runs past the end of the source gets
// what is there, an "Error" notice saying so, and the outcome "Partial
// success." instead of "Succeeded.". Table problems throw PartitionError.
CopyOutcome CopyPartition(const std::string& source, int number, const std::string& destination,
                          CopyState& state, CopyServices services);

// The same for a table already read: the bytes copied are the ones `table`
// names. An empty partition, one that starts at or past the end of the
// source, or one whose sector size the table leaves open, throws
// PartitionError naming it.
CopyOutcome CopyPartition(const PartitionTable& table, const std::string& source, int number,
                          const std::string& destination, CopyState& state, CopyServices services);

// The same through another copy of a slice (the rescue): whatever reads the
// bytes, a partition cut short by the end of the source is never a success.
using SliceCopier = std::function<CopyOutcome(const CopyFields&, CopyState&, CopyServices)>;
CopyOutcome CopyPartition(const PartitionTable& table, const std::string& source, int number,
                          const std::string& destination, CopyState& state, CopyServices services,
                          const SliceCopier& copy);

// Refuses what can't be copied as a partition of `table` (see above); the
// partition when it can.
const Partition& CopyablePartition(const PartitionTable& table, const std::string& source, int number);

}  // namespace sliverton
