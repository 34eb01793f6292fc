/*
 * Turns a partition number into a byte range and hands that range to an ordinary slice copy. A
 * copy first passes CopyablePartition, which looks the number up with FindPartition and then
 * refuses entries that have nothing sensible to copy. The overloads of CopyPartition funnel into
 * the one taking a SliceCopier. There a partition reaching past the source's end runs behind a
 * wrapping host, so that both the notices and the returned outcome say partial.
 */
#include "partitions/partitions.h"

#include "os/host.h"
#include "remote/address.h"
#include "text/human.h"

namespace sliverton {

namespace {

// Turns the copy's plain success into a partial one once it is known that
// the partition was cut short by the end of the source.
class ShortPartitionHost : public ForwardingHost {
public:
    ShortPartitionHost(Host& inner, std::string shortfall)
        : ForwardingHost(inner), shortfall_(std::move(shortfall)) {}
    // Only Succeeded is rewritten, into two notices: the shortfall first, then the copy's own text
    // under the partial caption. Other kinds pass through unchanged, so a failed copy is still
    // reported as it was.
    void Notice(NoticeKind kind, const std::string& caption, const std::string& text) override {
        if (kind == NoticeKind::Succeeded) {
            inner_.Notice(NoticeKind::Error, "Error", shortfall_);
            inner_.Notice(NoticeKind::Partial, "Partial success.", text);
            return;
        }
        inner_.Notice(kind, caption, text);
    }

private:
    std::string shortfall_;
};

}  // namespace

// The result refers into `table`, which must outlive it. Numbers passed over are gathered for the
// error: with partitions 1, 2 and 5, asking for 3 ends in "its partitions are 1, 2, 5".
const Partition& FindPartition(const PartitionTable& table, const std::string& source, int number) {
    std::string numbers;
    for (const Partition& p : table.partitions) {
        if (p.number == number) return p;
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(p.number);
    }
    throw PartitionError(PartitionError::Kind::NoTable,
                         ShownName(source) + " has no partition " + std::to_string(number) +
                             (numbers.empty() ? "; its table is empty" : "; its partitions are " + numbers));
}

std::vector<std::string> PartitionListing(const PartitionTable& table) {
    std::vector<std::string> lines;
    lines.push_back(table.kind + " partition table, sector size " + std::to_string(table.sectorSize));
    for (const Partition& p : table.partitions)
        lines.push_back(std::to_string(p.number) + "\t" + std::to_string(p.first) + "\t" +
                        std::to_string(p.end) + "\t" + HumanSize(p.Size()) + "\t" + OneLine(p.type) + "\t" +
                        OneLine(p.name));
    return lines;
}

const Partition& CopyablePartition(const PartitionTable& table, const std::string& source, int number) {
    const Partition& part = FindPartition(table, source, number);
    const std::string name = "partition " + std::to_string(number) + " of " + ShownName(source);
    // Comes before the range checks because first and end were computed from the sector size: if
    // that is in doubt, so are they.
    if (table.sectorSizeUnclear) throw PartitionError(PartitionError::Kind::Unreadable, table.notice);
    if (part.container)
        throw PartitionError(PartitionError::Kind::Unreadable,
                             name + " is the extended partition, which holds the logical ones: copy those");
    // RefuseBadLayout turns empty entries away only for a GPT, so an MBR's needs this check.
    if (part.end <= part.first)
        throw PartitionError(PartitionError::Kind::Unreadable, name + " is empty: it holds no sector");
    // Only the start is tested here; an end past the source is left to CopyPartition, which copies
    // what exists.
    if (part.first >= table.sourceSize)
        throw PartitionError(PartitionError::Kind::Unreadable,
                             name + " starts at byte " + std::to_string(part.first) +
                                 ", at or past the end of " + ShownName(source) + " at byte " +
                                 std::to_string(table.sourceSize) + ": nothing of it is there");
    return part;
}

CopyOutcome CopyPartition(const PartitionTable& table, const std::string& source, int number,
                          const std::string& destination, CopyState& state, CopyServices services) {
    return CopyPartition(table, source, number, destination, state, services, CopyRange);
}

CopyOutcome CopyPartition(const PartitionTable& table, const std::string& source, int number,
                          const std::string& destination, CopyState& state, CopyServices services,
                          const SliceCopier& copy) {
    const Partition& part = CopyablePartition(table, source, number);
    const CopyFields fields{source, destination, std::to_string(part.first), std::to_string(part.end)};
    // `end` is exclusive, so a partition ending exactly at the source's size is whole.
    if (part.end <= table.sourceSize) return copy(fields, state, services);

    ShortPartitionHost host(services.host, "partition " + std::to_string(number) + " ends at byte " +
                                               std::to_string(part.end) + ", beyond the end of " +
                                               ShownName(source) + " at byte " +
                                               std::to_string(table.sourceSize));
    // The range keeps the table's end, unclipped: for bytes 600 to 1200 of a 1000-byte source, the
    // copier is still given 1200.
    const CopyOutcome outcome = copy(fields, state, {host, services.files, services.names, services.resume});
    return outcome == CopyOutcome::Succeeded ? CopyOutcome::Partial : outcome;
}

CopyOutcome CopyPartition(const std::string& source, int number, const std::string& destination,
                          CopyState& state, CopyServices services) {
    // The temporary table lives until the whole call returns, so references into it stay valid
    // during the copy.
    return CopyPartition(ReadPartitionTable(source), source, number, destination, state, services);
}

}  // namespace sliverton
