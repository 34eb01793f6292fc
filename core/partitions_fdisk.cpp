// Partition tables through util-linux's libfdisk, read-only.
#include <fcntl.h>
#include <libfdisk.h>
#include <libintl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "partitions.h"
#include "platform.h"
#include "unique_fd.h"

namespace sliverton {

namespace {

using Kind = PartitionError::Kind;

// Contexts and tables are reference counted by libfdisk, so the deleters drop the one reference
// held here instead of destroying the object outright.
struct ContextFree {
    void operator()(fdisk_context* c) const { fdisk_unref_context(c); }
};
struct TableFree {
    void operator()(fdisk_table* t) const { fdisk_unref_table(t); }
};
struct IterFree {
    void operator()(fdisk_iter* i) const { fdisk_free_iter(i); }
};
using Context = std::unique_ptr<fdisk_context, ContextFree>;

// The library tells only in a warning that it took the backup GPT because the
// primary failed its checks; it says so in the user's language.
bool PrimaryGptBroken(const std::vector<std::string>& warnings) {
    // Looked up in util-linux's own message catalogue, so the text is translated just as the
    // library's is. The match is on the whole string: with any other wording this returns false
    // and the damage goes unnoticed.
    const std::string broken = dgettext(
        "util-linux", "The primary GPT table is corrupt, but the backup appears OK, so that will be used.");
    return std::find(warnings.begin(), warnings.end(), broken) != warnings.end();
}

// Called by libfdisk whenever it wants to say or ask something. `data` is the vector handed over
// in Probe. Returning 0 tells the library the message was dealt with, so nothing is printed.
int KeepWarning(fdisk_context*, fdisk_ask* ask, void* data) {
    const int type = fdisk_ask_get_type(ask);
    if (type == FDISK_ASKTYPE_WARN || type == FDISK_ASKTYPE_WARNX || type == FDISK_ASKTYPE_INFO)
        if (const char* m = fdisk_ask_print_get_mesg(ask))
            static_cast<std::vector<std::string>*>(data)->push_back(m);
    return 0;
}

Context Probe(int fd, const std::string& source, unsigned sectorSize, std::vector<std::string>& warnings) {
    Context cxt(fdisk_new_context());
    if (!cxt) throw PartitionError(Kind::Unreadable, source + ": out of memory");
    // Must be set before the device is assigned: that call does the probing, and the warnings come
    // up during it.
    fdisk_set_ask(cxt.get(), KeepWarning, &warnings);
    // An image file has no device to ask for its sector size: the caller tries each.
    if (sectorSize != 0) fdisk_save_user_sector_size(cxt.get(), sectorSize, sectorSize);
    // Only listing: no search of the whole device for other signatures.
    fdisk_enable_listonly(cxt.get(), 1);
    // The last argument asks for read-only use. The descriptor stays the caller's to close, so two
    // probes can share it.
    if (fdisk_assign_device_by_fd(cxt.get(), fd, source.c_str(), 1) != 0)
        throw PartitionError(Kind::Unreadable, source + ": cannot read its first sectors");
    return cxt;
}

// Looks for an entry of type 0xee, the placeholder an MBR carries in front of a GPT. A table that
// can't be listed counts as having none.
bool HasProtectiveEntry(fdisk_context* cxt) {
    // Has to start as null: the library then allocates the table, and the reference is ours to
    // drop.
    fdisk_table* raw = nullptr;
    if (fdisk_get_partitions(cxt, &raw) != 0) return false;
    std::unique_ptr<fdisk_table, TableFree> tb(raw);
    std::unique_ptr<fdisk_iter, IterFree> it(fdisk_new_iter(FDISK_ITER_FORWARD));
    fdisk_partition* pa = nullptr;
    while (fdisk_table_next_partition(tb.get(), it.get(), &pa) == 0)
        if (const fdisk_parttype* t = fdisk_partition_get_type(pa); t && fdisk_parttype_get_code(t) == 0xee)
            return true;
    return false;
}

// Lower-case hex without prefix or padding: 0x83 gives "83", 7 gives "7".
std::string ToHex(unsigned code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", code);
    return buf;
}

std::int64_t SourceSize(int fd, const struct stat& st) {
    if (S_ISBLK(st.st_mode)) {
        std::uint64_t bytes = 0;
        if (::ioctl(fd, BLKGETSIZE64, &bytes) == 0) return static_cast<std::int64_t>(bytes);
    }
    return st.st_size;
}

}  // namespace

bool PartitionTablesAvailable() { return true; }

PartitionTable ReadPartitionTable(const std::string& source) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0)
        throw PartitionError(Kind::Unreadable, OsErrorText("open", source, errno));
    // A pipe would block the open and be consumed by the reading.
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
        throw PartitionError(Kind::Unreadable,
                             source + ": " + (S_ISDIR(st.st_mode) ? "a folder" : "not a file or a disk") +
                                 ", so it has no partition table");
    UniqueFd fd(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) throw PartitionError(Kind::Unreadable, OsErrorText("open", source, errno));
    // Checked again on the open descriptor, since the name may have come to mean something else
    // after the stat above. From here on only the descriptor counts.
    if (::fstat(fd.Get(), &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)))
        throw PartitionError(Kind::Unreadable,
                             source + ": not a file or a disk, so it has no partition table");
    const std::int64_t size = SourceSize(fd.Get(), st);
    if (size == 0) throw PartitionError(Kind::NoTable, source + ": no partition table found (it is empty)");

    // A disk knows its sector size. For an image: a GPT says where its header
    // is, an MBR does not, so 512-byte sectors first, then 4096, and a GPT wins
    // over the protective MBR in front of it.
    const bool disk = S_ISBLK(st.st_mode);
    std::vector<std::string> warnings;
    Context cxt = Probe(fd.Get(), source, disk ? 0 : 512, warnings);
    // A valid GPT would have been reported as the label. A DOS label with an 0xee entry therefore
    // means a GPT was announced but not found at this sector size.
    auto protective = [](fdisk_context* c) {
        return fdisk_has_label(c) && fdisk_is_label(c, DOS) && HasProtectiveEntry(c);
    };
    // A GPT image of a 4096-byte-sector disk has its header at byte 4096. The first probe looks at
    // byte 512 and sees just the protective MBR; this one finds the header. An ordinary MBR keeps
    // 512.
    if (!disk && (!fdisk_has_label(cxt.get()) || protective(cxt.get()))) {
        std::vector<std::string> more;
        Context big = Probe(fd.Get(), source, 4096, more);
        // Only a GPT may replace the first result. An MBR found here proves nothing about the
        // sector size, and its offsets would come out eight times too large.
        if (fdisk_has_label(big.get()) && fdisk_is_label(big.get(), GPT)) {
            cxt = std::move(big);
            warnings = more;
        }
    }
    // Without this the placeholder would be listed as if it were a real partition.
    if (protective(cxt.get()))
        throw PartitionError(
            Kind::Unreadable,
            source + ": its GPT is damaged, or the image is cut short: neither GPT header passes its checks");
    if (!fdisk_has_label(cxt.get()))
        throw PartitionError(Kind::NoTable, source + ": no partition table found");
    if (fdisk_is_label(cxt.get(), GPT)) {
        if (fdisk_gpt_is_hybrid(cxt.get()))
            throw PartitionError(
                Kind::Unreadable,
                source + ": a hybrid MBR/GPT table; the two tables may disagree, so neither is used");
        // The backup may be intact, but which of the two is right can't be told here.
        if (PrimaryGptBroken(warnings))
            throw PartitionError(Kind::Unreadable,
                                 source +
                                     ": its GPT is damaged: the primary header or its entries "
                                     "fail their checks (the backup at the end looks intact)");
    }

    PartitionTable table;
    table.kind = fdisk_label_get_name(fdisk_get_label(cxt.get(), nullptr));
    table.sectorSize = static_cast<unsigned>(fdisk_get_sector_size(cxt.get()));
    table.sourceSize = size;
    fdisk_table* raw = nullptr;
    if (fdisk_get_partitions(cxt.get(), &raw) != 0)
        throw PartitionError(Kind::Unreadable, source + ": its partition table cannot be read");
    std::unique_ptr<fdisk_table, TableFree> tb(raw);
    std::unique_ptr<fdisk_iter, IterFree> it(fdisk_new_iter(FDISK_ITER_FORWARD));
    fdisk_partition* pa = nullptr;
    const auto ss = static_cast<std::int64_t>(table.sectorSize);
    while (fdisk_table_next_partition(tb.get(), it.get(), &pa) == 0) {
        // An entry lacking a start or a size has no byte range to report.
        if (!fdisk_partition_has_start(pa) || !fdisk_partition_has_size(pa)) continue;
        Partition p;
        // The library counts from 0, the result from 1.
        p.number = static_cast<int>(fdisk_partition_get_partno(pa)) + 1;
        // Sectors become bytes, with `end` exclusive: start 2048 and size 204800 at 512 bytes give
        // first 1048576 and end 105906176.
        p.first = static_cast<std::int64_t>(fdisk_partition_get_start(pa)) * ss;
        p.end = p.first + static_cast<std::int64_t>(fdisk_partition_get_size(pa)) * ss;
        if (const fdisk_parttype* t = fdisk_partition_get_type(pa)) {
            if (const char* name = fdisk_parttype_get_name(t)) p.type = name;
            // GPT types are identified by a GUID string, MBR types only by a number.
            if (const char* guid = fdisk_parttype_get_string(t))
                p.typeCode = guid;
            else
                p.typeCode = ToHex(fdisk_parttype_get_code(t));
        }
        if (const char* name = fdisk_partition_get_name(pa)) p.name = name;
        p.container = fdisk_partition_is_container(pa) != 0;
        table.partitions.push_back(std::move(p));
    }
    std::sort(table.partitions.begin(), table.partitions.end(),
              [](const Partition& a, const Partition& b) { return a.number < b.number; });

    // A GPT knows how long its disk is; an entry past that is damage, where an
    // MBR's last partition past the end is a cut-off image.
    std::vector<const Partition*> byStart;
    // The pointers are taken after the sort by number, and the vector isn't changed again, so they
    // stay valid.
    for (const Partition& p : table.partitions) {
        if (table.kind == "gpt" && p.end > size)
            throw PartitionError(Kind::Unreadable, source + ": its GPT is damaged: partition " +
                                                       std::to_string(p.number) +
                                                       " ends past the end of the disk");
        // An extended partition encloses its logical ones and would count as overlapping each of
        // them.
        if (!p.container) byStart.push_back(&p);
    }
    std::sort(byStart.begin(), byStart.end(), [](auto* a, auto* b) { return a->first < b->first; });
    // Once sorted by start, comparing neighbours is enough: if every partition ends before or
    // where the next begins, no two can overlap. Touching is fine, such as an end of 1048576
    // followed by a first of 1048576.
    for (std::size_t i = 1; i < byStart.size(); ++i)
        if (byStart[i]->first < byStart[i - 1]->end)
            throw PartitionError(Kind::Unreadable, source + ": partitions " +
                                                       std::to_string(byStart[i - 1]->number) + " and " +
                                                       std::to_string(byStart[i]->number) + " overlap");
    return table;
}

}  // namespace sliverton
