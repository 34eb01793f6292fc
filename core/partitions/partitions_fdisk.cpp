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
#include <optional>
#include <string>
#include <vector>

#include "os/platform.h"
#include "os/posix/library_calls.h"
#include "os/unique_fd.h"
#include "partitions/partitions.h"

namespace sliverton {

namespace {

using Kind = PartitionError::Kind;

// The library is loaded the first time a table is read, not at start-up: most
// runs never list partitions, and a linked libfdisk (with libblkid and libuuid
// behind it) costs every run of the command line its share of memory.
#define SLIVERTON_FDISK_CALLS(X) \
    X(ask_get_type)              \
    X(ask_print_get_mesg)        \
    X(assign_device_by_fd)       \
    X(enable_listonly)           \
    X(free_iter)                 \
    X(get_label)                 \
    X(get_partitions)            \
    X(get_sector_size)           \
    X(gpt_is_hybrid)             \
    X(has_label)                 \
    X(is_labeltype)              \
    X(label_get_name)            \
    X(new_context)               \
    X(new_iter)                  \
    X(partition_get_name)        \
    X(partition_get_partno)      \
    X(partition_get_size)        \
    X(partition_get_start)       \
    X(partition_get_type)        \
    X(partition_has_size)        \
    X(partition_has_start)       \
    X(partition_is_container)    \
    X(parttype_get_code)         \
    X(parttype_get_name)         \
    X(parttype_get_string)       \
    X(save_user_sector_size)     \
    X(set_ask)                   \
    X(table_next_partition)      \
    X(unref_context)             \
    X(unref_table)

struct FdiskApi {
#define SLIVERTON_FDISK_MEMBER(name) decltype(&::fdisk_##name) name = nullptr;
    SLIVERTON_FDISK_CALLS(SLIVERTON_FDISK_MEMBER)
#undef SLIVERTON_FDISK_MEMBER
};

std::optional<FdiskApi> OpenApi() {
    FdiskApi a;
#define SLIVERTON_FDISK_CALL(name) LibraryCall("fdisk_" #name, a.name),
    if (!LoadLibraryCalls("libfdisk.so.1", {SLIVERTON_FDISK_CALLS(SLIVERTON_FDISK_CALL)}))
        return std::nullopt;
#undef SLIVERTON_FDISK_CALL
    return a;
}

// Empty when the library can't be had here; loaded once, kept for the run.
const std::optional<FdiskApi>& LoadedApi() {
    static const std::optional<FdiskApi> api = OpenApi();
    return api;
}

const FdiskApi& Api() {
    const std::optional<FdiskApi>& api = LoadedApi();
    if (!api)
        throw PartitionError(
            PartitionError::Kind::Unavailable,
            "listing partitions needs libfdisk (libfdisk.so.1), which cannot be loaded here");
    return *api;
}

struct ContextFree {
    void operator()(fdisk_context* c) const { Api().unref_context(c); }
};
struct TableFree {
    void operator()(fdisk_table* t) const { Api().unref_table(t); }
};
struct IterFree {
    void operator()(fdisk_iter* i) const { Api().free_iter(i); }
};
using Context = std::unique_ptr<fdisk_context, ContextFree>;

// The library tells only in a warning that it took the backup GPT because the
// primary failed its checks; it says so in the user's language.
bool PrimaryGptBroken(const std::vector<std::string>& warnings) {
    const std::string broken = dgettext(
        "util-linux", "The primary GPT table is corrupt, but the backup appears OK, so that will be used.");
    return std::find(warnings.begin(), warnings.end(), broken) != warnings.end();
}

int KeepWarning(fdisk_context*, fdisk_ask* ask, void* data) {
    const int type = Api().ask_get_type(ask);
    if (type == FDISK_ASKTYPE_WARN || type == FDISK_ASKTYPE_WARNX || type == FDISK_ASKTYPE_INFO)
        if (const char* m = Api().ask_print_get_mesg(ask))
            static_cast<std::vector<std::string>*>(data)->push_back(m);
    return 0;
}

Context Probe(int fd, const std::string& source, unsigned sectorSize, std::vector<std::string>& warnings) {
    Context cxt(Api().new_context());
    if (!cxt) throw PartitionError(Kind::Unreadable, source + ": out of memory");
    Api().set_ask(cxt.get(), KeepWarning, &warnings);
    // An image file has no device to ask for its sector size: the caller tries each.
    if (sectorSize != 0) Api().save_user_sector_size(cxt.get(), sectorSize, sectorSize);
    // Only listing: no search of the whole device for other signatures.
    Api().enable_listonly(cxt.get(), 1);
    if (Api().assign_device_by_fd(cxt.get(), fd, source.c_str(), 1) != 0)
        throw PartitionError(Kind::Unreadable, source + ": cannot read its first sectors");
    return cxt;
}

bool HasProtectiveEntry(fdisk_context* cxt) {
    fdisk_table* raw = nullptr;
    if (Api().get_partitions(cxt, &raw) != 0) return false;
    std::unique_ptr<fdisk_table, TableFree> tb(raw);
    std::unique_ptr<fdisk_iter, IterFree> it(Api().new_iter(FDISK_ITER_FORWARD));
    fdisk_partition* pa = nullptr;
    while (Api().table_next_partition(tb.get(), it.get(), &pa) == 0)
        if (const fdisk_parttype* t = Api().partition_get_type(pa); t && Api().parttype_get_code(t) == 0xee)
            return true;
    return false;
}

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

// A regular file or a disk, opened for reading; anything else is refused.
UniqueFd OpenSource(const std::string& source, struct stat& st) {
    if (::stat(source.c_str(), &st) != 0)
        throw PartitionError(Kind::Unreadable, OsErrorText("open", source, errno));
    // A pipe would block the open and be consumed by the reading.
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
        throw PartitionError(Kind::Unreadable,
                             source + ": " + (S_ISDIR(st.st_mode) ? "a folder" : "not a file or a disk") +
                                 ", so it has no partition table");
    UniqueFd fd(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) throw PartitionError(Kind::Unreadable, OsErrorText("open", source, errno));
    if (::fstat(fd.Get(), &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)))
        throw PartitionError(Kind::Unreadable,
                             source + ": not a file or a disk, so it has no partition table");
    return fd;
}

bool Protective(fdisk_context* c) {
    return Api().has_label(c) && Api().is_labeltype(c, FDISK_DISKLABEL_DOS) && HasProtectiveEntry(c);
}

// A disk knows its sector size. For an image: a GPT says where its header is,
// an MBR does not, so 512-byte sectors first, then 4096, and a GPT wins over
// the protective MBR in front of it.
Context FindTable(int fd, const std::string& source, bool disk, std::vector<std::string>& warnings) {
    Context cxt = Probe(fd, source, disk ? 0 : 512, warnings);
    if (disk || (Api().has_label(cxt.get()) && !Protective(cxt.get()))) return cxt;
    std::vector<std::string> more;
    Context big = Probe(fd, source, 4096, more);
    if (!Api().has_label(big.get()) || !Api().is_labeltype(big.get(), FDISK_DISKLABEL_GPT)) return cxt;
    warnings = more;
    return big;
}

// The tables that can't be trusted are refused, with the reason.
void RefuseDamaged(fdisk_context* cxt, const std::string& source, const std::vector<std::string>& warnings) {
    if (Protective(cxt))
        throw PartitionError(
            Kind::Unreadable,
            source + ": its GPT is damaged, or the image is cut short: neither GPT header passes its checks");
    if (!Api().has_label(cxt)) throw PartitionError(Kind::NoTable, source + ": no partition table found");
    if (!Api().is_labeltype(cxt, FDISK_DISKLABEL_GPT)) return;
    if (Api().gpt_is_hybrid(cxt))
        throw PartitionError(
            Kind::Unreadable,
            source + ": a hybrid MBR/GPT table; the two tables may disagree, so neither is used");
    // The backup may be intact, but which of the two is right can't be told here.
    if (PrimaryGptBroken(warnings))
        throw PartitionError(Kind::Unreadable, source +
                                                   ": its GPT is damaged: the primary header or its entries "
                                                   "fail their checks (the backup at the end looks intact)");
}

Partition Entry(fdisk_partition* pa, std::int64_t sectorSize) {
    Partition p;
    p.number = static_cast<int>(Api().partition_get_partno(pa)) + 1;
    p.first = static_cast<std::int64_t>(Api().partition_get_start(pa)) * sectorSize;
    p.end = p.first + static_cast<std::int64_t>(Api().partition_get_size(pa)) * sectorSize;
    if (const fdisk_parttype* t = Api().partition_get_type(pa)) {
        if (const char* name = Api().parttype_get_name(t)) p.type = name;
        const char* guid = Api().parttype_get_string(t);
        p.typeCode = guid ? guid : ToHex(Api().parttype_get_code(t));
    }
    if (const char* name = Api().partition_get_name(pa)) p.name = name;
    p.container = Api().partition_is_container(pa) != 0;
    return p;
}

// The entries in number order.
void ReadEntries(fdisk_context* cxt, const std::string& source, PartitionTable& table) {
    fdisk_table* raw = nullptr;
    if (Api().get_partitions(cxt, &raw) != 0)
        throw PartitionError(Kind::Unreadable, source + ": its partition table cannot be read");
    std::unique_ptr<fdisk_table, TableFree> tb(raw);
    std::unique_ptr<fdisk_iter, IterFree> it(Api().new_iter(FDISK_ITER_FORWARD));
    fdisk_partition* pa = nullptr;
    while (Api().table_next_partition(tb.get(), it.get(), &pa) == 0)
        if (Api().partition_has_start(pa) && Api().partition_has_size(pa))
            table.partitions.push_back(Entry(pa, static_cast<std::int64_t>(table.sectorSize)));
    std::sort(table.partitions.begin(), table.partitions.end(),
              [](const Partition& a, const Partition& b) { return a.number < b.number; });
}

// A GPT knows how long its disk is; an entry past that is damage, where an
// MBR's last partition past the end is a cut-off image. Overlaps are damage
// in either.
void RefuseBadLayout(const PartitionTable& table, const std::string& source) {
    std::vector<const Partition*> byStart;
    for (const Partition& p : table.partitions) {
        if (table.kind == "gpt" && p.end > table.sourceSize)
            throw PartitionError(Kind::Unreadable, source + ": its GPT is damaged: partition " +
                                                       std::to_string(p.number) +
                                                       " ends past the end of the disk");
        if (!p.container) byStart.push_back(&p);
    }
    std::sort(byStart.begin(), byStart.end(), [](auto* a, auto* b) { return a->first < b->first; });
    for (std::size_t i = 1; i < byStart.size(); ++i)
        if (byStart[i]->first < byStart[i - 1]->end)
            throw PartitionError(Kind::Unreadable, source + ": partitions " +
                                                       std::to_string(byStart[i - 1]->number) + " and " +
                                                       std::to_string(byStart[i]->number) + " overlap");
}

}  // namespace

bool PartitionTablesAvailable() { return LoadedApi().has_value(); }

PartitionTable ReadPartitionTable(const std::string& source) {
    struct stat st {};
    UniqueFd fd = OpenSource(source, st);
    const std::int64_t size = SourceSize(fd.Get(), st);
    if (size == 0) throw PartitionError(Kind::NoTable, source + ": no partition table found (it is empty)");

    std::vector<std::string> warnings;
    Context cxt = FindTable(fd.Get(), source, S_ISBLK(st.st_mode), warnings);
    RefuseDamaged(cxt.get(), source, warnings);

    PartitionTable table;
    table.kind = Api().label_get_name(Api().get_label(cxt.get(), nullptr));
    table.sectorSize = static_cast<unsigned>(Api().get_sector_size(cxt.get()));
    table.sourceSize = size;
    ReadEntries(cxt.get(), source, table);
    RefuseBadLayout(table, source);
    return table;
}

}  // namespace sliverton
