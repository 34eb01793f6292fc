// Partition tables through util-linux's libfdisk, read-only.
#include <blkid/blkid.h>
#include <fcntl.h>
#include <libfdisk.h>
#include <libintl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/platform.h"
#include "os/posix/library_calls.h"
#include "os/unique_fd.h"
#include "partitions/partitions.h"
#include "remote/http_source.h"
#include "text/human.h"

namespace sliverton {

namespace {

using Kind = PartitionError::Kind;

constexpr std::uint64_t kMaxPosition = 0x7fffffffffffffffULL;
// A GPT's entry array as tools write it is 16 KiB; 4 MiB is 32768 entries.
constexpr std::uint64_t kMaxEntryArray = std::uint64_t{4} << 20;
// Boot records followed along an extended partition's chain.
constexpr std::size_t kMaxLinks = 16384;

// The library is loaded the first time a table is read, not at start-up: most
// runs never list partitions, and a linked libfdisk (with libblkid and libuuid
// behind it) costs every run of the command line its share of memory.
#define SLIVERTON_FDISK_CALLS(X)    \
    X(ask_get_type)                 \
    X(ask_print_get_mesg)           \
    X(assign_device_by_fd)          \
    X(enable_listonly)              \
    X(free_iter)                    \
    X(get_label)                    \
    X(get_partitions)               \
    X(get_sector_size)              \
    X(gpt_is_hybrid)                \
    X(has_label)                    \
    X(is_labeltype)                 \
    X(label_get_name)               \
    X(label_get_parttype_from_code) \
    X(new_context)                  \
    X(new_iter)                     \
    X(partition_get_name)           \
    X(partition_get_partno)         \
    X(partition_get_size)           \
    X(partition_get_start)          \
    X(partition_get_type)           \
    X(partition_has_size)           \
    X(partition_has_start)          \
    X(partition_is_container)       \
    X(parttype_get_code)            \
    X(parttype_get_name)            \
    X(parttype_get_string)          \
    X(save_user_sector_size)        \
    X(set_ask)                      \
    X(table_next_partition)         \
    X(unref_context)                \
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

// The byte positions a table's sector numbers give, refused where they don't
// fit in 63 bits.
std::optional<std::int64_t> Bytes(std::uint64_t sectors, std::uint64_t sectorSize) {
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(sectors, sectorSize, &bytes) || bytes > kMaxPosition) return std::nullopt;
    return static_cast<std::int64_t>(bytes);
}

std::optional<std::int64_t> Sum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

// What the table is read from: a file or a disk as it is; or, for a source
// read in ranges (a file on a web server), a sparse file of the object's size
// in memory holding only the ranges fetched. Every byte the checks here or
// libfdisk read is fetched first (by Ensure, where the reading is planned):
// the holes never stand in for bytes not fetched. libblkid, whose reads
// can't be foreseen, is not run on such a copy.
class Image {
public:
    explicit Image(int fd) : fd_(fd) {}
    Image(File& source, std::string name, std::int64_t size, UniqueFd copy)
        : fd_(copy.Get()), copy_(std::move(copy)), source_(&source), name_(std::move(name)), size_(size) {}

    int Fd() const { return fd_; }
    bool Partial() const { return source_ != nullptr; }

    // Makes [offset, offset + length) readable (clipped to the object).
    void Ensure(std::int64_t offset, std::uint64_t length) {
        if (!source_ || offset < 0 || offset >= size_) return;
        const std::int64_t end = length >= static_cast<std::uint64_t>(size_ - offset)
                                     ? size_
                                     : offset + static_cast<std::int64_t>(length);
        std::int64_t at = offset;
        while (at < end) {
            auto next = have_.upper_bound(at);
            if (next != have_.begin() && std::prev(next)->second > at) {
                at = std::prev(next)->second;
                continue;
            }
            const std::int64_t gapEnd = next == have_.end() ? end : std::min(end, next->first);
            Fetch(at, gapEnd);
            at = gapEnd;
        }
    }

    std::uint64_t Fetched() const { return fetched_; }

private:
    void Fetch(std::int64_t from, std::int64_t to);
    void Keep(std::int64_t from, std::int64_t to);

    int fd_;
    UniqueFd copy_;
    File* source_ = nullptr;
    std::string name_;
    std::int64_t size_ = 0;
    std::map<std::int64_t, std::int64_t> have_;  // the fetched ranges, first byte -> end
    std::uint64_t fetched_ = 0;
};

// What a hostile server can make the reading of one table fetch: two GPT
// entry arrays of the largest size read, for both sector sizes, and a long
// chain of extended boot records, with room to spare.
constexpr std::uint64_t kMaxFetched = std::uint64_t{32} << 20;

void Image::Fetch(std::int64_t from, std::int64_t to) {
    const auto length = static_cast<std::uint64_t>(to - from);
    if (length > kMaxFetched - fetched_)
        throw PartitionError(Kind::Unreadable, name_ +
                                                   ": reading its partition table would fetch more than " +
                                                   HumanSize(kMaxFetched) + " from the server");
    std::string buf(static_cast<std::size_t>(length), '\0');
    std::size_t got = 0;
    try {
        source_->Seek(from);
        source_->Expect(to);
        while (got < buf.size()) {
            std::size_t n = 0;
            if (!source_->Read(buf.data() + got, buf.size() - got, n))
                throw PartitionError(Kind::Unreadable, name_ + ": its partition table can't be read");
            if (n == 0)
                throw PartitionError(Kind::Unreadable,
                                     name_ + ": the server sent less than the size it gave");
            got += n;
        }
    } catch (const SourceChangedError&) {
        throw PartitionError(Kind::Unreadable, name_ + " changed while its partition table was read");
    } catch (const IoError& e) {
        throw PartitionError(Kind::Unreadable, name_ + ": its partition table can't be read: " + e.what());
    }
    fetched_ += length;
    for (std::size_t done = 0; done < buf.size();) {
        const ssize_t n = ::pwrite(fd_, buf.data() + done, buf.size() - done,
                                   static_cast<off_t>(from) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw PartitionError(Kind::Unreadable, OsErrorText("write", "a table copy in memory", errno));
        done += static_cast<std::size_t>(n);
    }
    Keep(from, to);
}

// Records [from, to) as fetched, joined with its neighbours.
void Image::Keep(std::int64_t from, std::int64_t to) {
    auto it = have_.lower_bound(from);
    if (it != have_.begin() && std::prev(it)->second >= from) {
        --it;
        from = it->first;
        to = std::max(to, it->second);
        it = have_.erase(it);
    }
    while (it != have_.end() && it->first <= to) {
        to = std::max(to, it->second);
        it = have_.erase(it);
    }
    have_.emplace(from, to);
}

// What one read at `offset` gives, at most `length` bytes; short at the end.
std::string ReadAt(Image& img, std::int64_t offset, std::size_t length) {
    img.Ensure(offset, length);
    const int fd = img.Fd();
    std::string buf(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n =
            ::pread(fd, buf.data() + got, length - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    buf.resize(got);
    return buf;
}

std::uint64_t Little(const std::string& b, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

bool ExtendedType(unsigned code) { return code == 0x05 || code == 0x0f || code == 0x85; }

// The GPT header's checksum (CRC-32 as zlib and the UEFI tables compute it).
std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const char ch : bytes) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A GPT header the reader would take checks its entry array against the
// image before the reader allocates and reads it: the header alone can claim
// 2^32 entries of 2^32 bytes. Returns the header's backup position.
std::uint64_t RefuseHugeEntryArray(Image& img, const std::string& source, std::int64_t size,
                                   unsigned sectorSize, std::uint64_t lba) {
    const std::optional<std::int64_t> at = Bytes(lba, sectorSize);
    if (!at || *at >= size) return 0;
    std::string header = ReadAt(img, *at, sectorSize);
    if (header.size() < 92 || header.compare(0, 8, "EFI PART") != 0) return 0;
    const std::uint64_t headerSize = Little(header, 12, 4);
    if (headerSize < 92 || headerSize > sectorSize) return 0;
    const auto crc = static_cast<std::uint32_t>(Little(header, 16, 4));
    header.replace(16, 4, 4, '\0');
    if (Crc32(header.substr(0, static_cast<std::size_t>(headerSize))) != crc) return 0;

    const std::uint64_t count = Little(header, 80, 4), entrySize = Little(header, 84, 4);
    const std::uint64_t arrayBytes = count * entrySize;  // two 32-bit numbers: no wrap
    const std::optional<std::int64_t> arrayAt = Bytes(Little(header, 72, 8), sectorSize);
    const std::optional<std::int64_t> arrayEnd = arrayAt && arrayBytes <= kMaxEntryArray
                                                     ? Sum(*arrayAt, static_cast<std::int64_t>(arrayBytes))
                                                     : std::nullopt;
    const std::string where = source + ": its GPT is damaged: the header at sector " + std::to_string(lba);
    if (entrySize < 128 || (entrySize & (entrySize - 1)) != 0)
        throw PartitionError(Kind::Unreadable, where + " gives entries of " + std::to_string(entrySize) +
                                                   " bytes (128 times a power of two is what a table has)");
    if (arrayBytes > kMaxEntryArray)
        throw PartitionError(Kind::Unreadable,
                             where + " claims an entry array of " + std::to_string(arrayBytes) + " bytes (" +
                                 std::to_string(count) + " entries of " + std::to_string(entrySize) +
                                 "), more than the " + HumanSize(kMaxEntryArray) + " a table is read with");
    if (!arrayEnd || *arrayEnd > size)
        throw PartitionError(Kind::Unreadable, where + " puts its entry array past the end of the disk");
    // A header that passes these checks has its array read by libfdisk.
    img.Ensure(*arrayAt, arrayBytes);
    return Little(header, 32, 8);
}

// The headers a GPT reader looks at: the primary, the backup it names, and
// the last sector's.
void RefuseHugeEntryArrays(Image& img, const std::string& source, std::int64_t size, unsigned sectorSize) {
    const std::uint64_t backup = RefuseHugeEntryArray(img, source, size, sectorSize, 1);
    const auto last = static_cast<std::uint64_t>(size) / sectorSize;
    if (last > 1) RefuseHugeEntryArray(img, source, size, sectorSize, last - 1);
    if (backup > 1 && backup != last - 1) RefuseHugeEntryArray(img, source, size, sectorSize, backup);
}

// Where libfdisk goes from the boot record EBR, relative to the extended
// partition: its first entry that has sectors and an extended type.
std::optional<std::uint64_t> ReaderLink(const std::string& ebr) {
    if (ebr.size() < 512) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t e = 446 + 16 * i;
        if (Little(ebr, e + 12, 4) != 0 && ExtendedType(static_cast<unsigned>(Little(ebr, e + 4, 1))))
            return Little(ebr, e + 8, 4);
    }
    return std::nullopt;
}

// The boot records libfdisk follows along an extended partition's chain: from
// the first entry of each that has sectors and an extended type, at most 60
// partitions in all; each read as one whole sector.
void FetchReaderChain(Image& img, std::int64_t size, unsigned sectorSize, std::uint64_t base) {
    std::set<std::uint64_t> seen;
    std::uint64_t link = base;
    for (int links = 0; links < 60 && seen.insert(link).second; ++links) {
        const std::optional<std::int64_t> at = Bytes(link, sectorSize);
        if (!at || *at >= size) return;
        const std::optional<std::uint64_t> next = ReaderLink(ReadAt(img, *at, sectorSize));
        if (!next) return;
        link = base + *next;
    }
}

// What libfdisk reads of an image that is fetched in ranges, fetched before
// it reads: the first sector and the BSD label's 8 KiB behind it, and the
// boot records of every extended partition the MBR names. The GPT headers
// and arrays it reads are the ones RefuseHugeEntryArrays fetches.
void FetchForReader(Image& img, std::int64_t size, unsigned sectorSize) {
    if (!img.Partial()) return;
    const std::string mbr = ReadAt(img, 0, std::max<std::size_t>(16384, sectorSize));
    if (mbr.size() < 512 || Little(mbr, 510, 2) != 0xaa55) return;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t e = 446 + 16 * i;
        const std::uint64_t start = Little(mbr, e + 8, 4);
        if (start != 0 && ExtendedType(static_cast<unsigned>(Little(mbr, e + 4, 1))))
            FetchReaderChain(img, size, sectorSize, start);
    }
}

Context ProbeChecked(Image& img, const std::string& source, std::int64_t size, unsigned sectorSize,
                     std::vector<std::string>& warnings) {
    FetchForReader(img, size, sectorSize);
    RefuseHugeEntryArrays(img, source, size, sectorSize);
    return Probe(img.Fd(), source, sectorSize, warnings);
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

std::string Damaged(const PartitionTable& table, const std::string& source) {
    return source + (table.kind == "gpt" ? ": its GPT is damaged: " : ": its MBR is damaged: ");
}

// A partition's bytes from its sectors, refused where they overflow.
void PlaceEntry(Partition& p, std::uint64_t start, std::uint64_t sectors, const PartitionTable& table,
                const std::string& source) {
    const std::optional<std::int64_t> first = Bytes(start, table.sectorSize);
    const std::optional<std::int64_t> length = Bytes(sectors, table.sectorSize);
    const std::optional<std::int64_t> end = first && length ? Sum(*first, *length) : std::nullopt;
    if (!end)
        throw PartitionError(Kind::Unreadable, Damaged(table, source) + "partition " +
                                                   std::to_string(p.number) + " (sector " +
                                                   std::to_string(start) + ", " + std::to_string(sectors) +
                                                   " sectors) lies beyond any disk's byte positions");
    p.first = *first;
    p.end = *end;
}

void Describe(Partition& p, const fdisk_parttype* t) {
    if (!t) return;
    if (const char* name = Api().parttype_get_name(t)) p.type = name;
    const char* guid = Api().parttype_get_string(t);
    p.typeCode = guid ? guid : ToHex(Api().parttype_get_code(t));
}

Partition Entry(fdisk_partition* pa, const PartitionTable& table, const std::string& source) {
    Partition p;
    p.number = static_cast<int>(Api().partition_get_partno(pa)) + 1;
    PlaceEntry(p, Api().partition_get_start(pa), Api().partition_get_size(pa), table, source);
    Describe(p, Api().partition_get_type(pa));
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
            table.partitions.push_back(Entry(pa, table, source));
    std::sort(table.partitions.begin(), table.partitions.end(),
              [](const Partition& a, const Partition& b) { return a.number < b.number; });
}

// One logical partition as its extended boot record gives it.
struct Logical {
    std::uint64_t start = 0, sectors = 0;
    unsigned code = 0;
};

// The chain of extended boot records, followed here as well as by the reader:
// it stops after its first 60 partitions, and a chain that leads back into
// itself would be followed round and round.
struct Chain {
    std::vector<Logical> logicals;
    bool cut = false;  // longer than kMaxLinks
};

// The extended boot record at sector LINK, nullopt where the source has
// none there (past its end, short, or without the boot signature).
std::optional<std::string> BootRecordAt(Image& img, std::uint64_t link, const PartitionTable& table) {
    const std::optional<std::int64_t> at = Bytes(link, table.sectorSize);
    if (!at || *at >= table.sourceSize) return std::nullopt;
    std::string ebr = ReadAt(img, *at, 512);
    if (ebr.size() < 512 || Little(ebr, 510, 2) != 0xaa55) return std::nullopt;
    return ebr;
}

// The logical partition of the boot record EBR at sector LINK goes into
// CHAIN; the link to the next record is returned, nullopt at the chain's end.
std::optional<std::uint64_t> ReadBootRecord(const std::string& ebr, std::uint64_t base, std::uint64_t link,
                                            Chain& chain) {
    std::optional<std::uint64_t> next;
    bool logical = false;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t e = 446 + 16 * i;
        const auto code = static_cast<unsigned>(Little(ebr, e + 4, 1));
        const std::uint64_t rel = Little(ebr, e + 8, 4), sectors = Little(ebr, e + 12, 4);
        if (code == 0 || sectors == 0) continue;
        if (ExtendedType(code) && !next) {
            next = base + rel;
        } else if (!ExtendedType(code) && !logical) {
            logical = true;
            chain.logicals.push_back({link + rel, sectors, code});
        }
    }
    return next;
}

Chain FollowChain(Image& img, const std::string& source, const PartitionTable& table,
                  const Partition& extended) {
    Chain chain;
    const std::uint64_t base = static_cast<std::uint64_t>(extended.first) / table.sectorSize;
    std::set<std::uint64_t> seen;
    std::uint64_t link = base;
    for (std::size_t links = 0;; ++links) {
        if (links == kMaxLinks) {
            chain.cut = true;
            return chain;
        }
        if (!seen.insert(link).second)
            throw PartitionError(Kind::Unreadable, Damaged(table, source) +
                                                       "the chain of its extended partition loops: the boot "
                                                       "record after partition " +
                                                       std::to_string(4 + chain.logicals.size()) +
                                                       " leads back to sector " + std::to_string(link));
        const std::optional<std::string> ebr = BootRecordAt(img, link, table);
        if (!ebr) return chain;
        const std::optional<std::uint64_t> next = ReadBootRecord(*ebr, base, link, chain);
        if (!next) return chain;
        link = *next;
    }
}

// Logical partitions beyond the reader's last one come from the chain, where
// the two agree on every partition they both have; else the listing says
// where it stops.
void AddLogicals(Image& img, const std::string& source, fdisk_context* cxt, PartitionTable& table) {
    const auto extended = std::find_if(table.partitions.begin(), table.partitions.end(),
                                       [](const Partition& p) { return p.container && p.number <= 4; });
    if (extended == table.partitions.end()) return;
    const Chain chain = FollowChain(img, source, table, *extended);
    std::vector<const Partition*> read;
    for (const Partition& p : table.partitions)
        if (p.number > 4) read.push_back(&p);
    const auto stops = [&](std::size_t last, const std::string& why) {
        table.notice = source + ": the listing stops at partition " + std::to_string(4 + last) + ": " + why;
    };
    bool agree = chain.logicals.size() >= read.size();
    for (std::size_t i = 0; agree && i < read.size(); ++i) {
        Partition p;
        p.number = read[i]->number;
        PlaceEntry(p, chain.logicals[i].start, chain.logicals[i].sectors, table, source);
        agree = p.first == read[i]->first && p.end == read[i]->end && p.number == static_cast<int>(5 + i);
    }
    if (!agree) {
        if (chain.logicals.size() > read.size())
            stops(read.size(),
                  "its extended partition's boot records go on, but not as the reader follows them");
        return;
    }
    fdisk_label* label = Api().get_label(cxt, nullptr);
    for (std::size_t i = read.size(); i < chain.logicals.size(); ++i) {
        Partition p;
        p.number = static_cast<int>(5 + i);
        PlaceEntry(p, chain.logicals[i].start, chain.logicals[i].sectors, table, source);
        fdisk_parttype* t = Api().label_get_parttype_from_code(label, chain.logicals[i].code);
        Describe(p, t);
        if (!t) p.typeCode = ToHex(chain.logicals[i].code);
        table.partitions.push_back(std::move(p));
    }
    if (chain.cut) {
        stops(chain.logicals.size(), "its extended partition's chain goes on past " +
                                         std::to_string(kMaxLinks) + " boot records, more than are followed");
    }
}

// A GPT knows how long its disk is; an entry past that is damage, where an
// MBR's last partition past the end is a cut-off image. Overlaps are damage
// in either.
void RefuseBadLayout(const PartitionTable& table, const std::string& source) {
    std::vector<const Partition*> byStart;
    for (const Partition& p : table.partitions) {
        if (table.kind == "gpt" && p.end > table.sourceSize)
            throw PartitionError(Kind::Unreadable, Damaged(table, source) + "partition " +
                                                       std::to_string(p.number) +
                                                       " ends past the end of the disk");
        if (table.kind == "gpt" && p.end <= p.first)
            throw PartitionError(Kind::Unreadable, Damaged(table, source) + "partition " +
                                                       std::to_string(p.number) +
                                                       " is empty: its last sector comes before its first");
        if (!p.container) byStart.push_back(&p);
    }
    std::sort(byStart.begin(), byStart.end(), [](auto* a, auto* b) { return a->first < b->first; });
    for (std::size_t i = 1; i < byStart.size(); ++i)
        if (byStart[i]->first < byStart[i - 1]->end)
            throw PartitionError(Kind::Unreadable, source + ": partitions " +
                                                       std::to_string(byStart[i - 1]->number) + " and " +
                                                       std::to_string(byStart[i]->number) + " overlap");
}

PartitionTable TableOf(Image& img, const std::string& source, std::int64_t size, fdisk_context* cxt,
                       const std::vector<std::string>& warnings) {
    RefuseDamaged(cxt, source, warnings);
    PartitionTable table;
    table.kind = Api().label_get_name(Api().get_label(cxt, nullptr));
    table.sectorSize = static_cast<unsigned>(Api().get_sector_size(cxt));
    table.sourceSize = size;
    ReadEntries(cxt, source, table);
    if (table.kind == "dos") AddLogicals(img, source, cxt, table);
    RefuseBadLayout(table, source);
    return table;
}

// libblkid finds file systems; it is loaded only to tell an MBR's sector size.
struct BlkidApi {
    decltype(&::blkid_new_probe) newProbe = nullptr;
    decltype(&::blkid_probe_set_device) setDevice = nullptr;
    decltype(&::blkid_probe_enable_superblocks) enableSuperblocks = nullptr;
    decltype(&::blkid_do_safeprobe) safeProbe = nullptr;
    decltype(&::blkid_free_probe) freeProbe = nullptr;
};

const std::optional<BlkidApi>& Blkid() {
    static const std::optional<BlkidApi> api = []() -> std::optional<BlkidApi> {
        BlkidApi a;
        if (!LoadLibraryCalls("libblkid.so.1",
                              {LibraryCall("blkid_new_probe", a.newProbe),
                               LibraryCall("blkid_probe_set_device", a.setDevice),
                               LibraryCall("blkid_probe_enable_superblocks", a.enableSuperblocks),
                               LibraryCall("blkid_do_safeprobe", a.safeProbe),
                               LibraryCall("blkid_free_probe", a.freeProbe)}))
            return std::nullopt;
        return a;
    }();
    return api;
}

// How many of the first partitions start with a file system.
int FileSystemsAtStarts(Image& img, const PartitionTable& table) {
    const std::optional<BlkidApi>& api = Blkid();
    if (!api || img.Partial()) return 0;
    int found = 0, probed = 0;
    for (const Partition& p : table.partitions) {
        if (p.container || p.first >= table.sourceSize || probed++ == 8) continue;
        blkid_probe pr = api->newProbe();
        if (!pr) break;
        const std::int64_t length = std::min(p.end, table.sourceSize) - p.first;
        if (api->setDevice(pr, img.Fd(), p.first, length) == 0) {
            api->enableSuperblocks(pr, 1);
            found += api->safeProbe(pr) == 0 ? 1 : 0;
        }
        api->freeProbe(pr);
    }
    return found;
}

bool Fits(const PartitionTable& table) {
    return std::all_of(table.partitions.begin(), table.partitions.end(),
                       [&](const Partition& p) { return p.end <= table.sourceSize; });
}

constexpr const char* UnclearOnServer =
    ", and the file systems that could tell are not looked for on a server";

PartitionTable Unclear(PartitionTable small, const std::string& source, const std::string& why) {
    small.sectorSizeUnclear = true;
    small.notice = source +
                   ": its MBR makes sense with 512- and 4096-byte sectors alike, which place its partitions "
                   "at different bytes" +
                   why + "; 512 was taken: give --sector-size 512 or --sector-size 4096 to choose";
    return small;
}

// An MBR says nothing of its sector size: a reading whose partitions fit the
// image, or start with file systems, where the other's don't, is taken;
// where both hold up, 512 and a notice of the choice.
PartitionTable ChooseMbrSectorSize(Image& img, const std::string& source, std::int64_t size,
                                   PartitionTable small) {
    std::optional<PartitionTable> big;
    try {
        std::vector<std::string> warnings;
        Context cxt = ProbeChecked(img, source, size, 4096, warnings);
        if (Api().has_label(cxt.get()) && Api().is_labeltype(cxt.get(), FDISK_DISKLABEL_DOS))
            big = TableOf(img, source, size, cxt.get(), warnings);
    } catch (const PartitionError&) {
        // What doesn't read as a table at 4096 leaves 512.
    }
    if (!big || big->partitions.empty()) return small;
    const bool smallFits = Fits(small), bigFits = Fits(*big);
    if (smallFits != bigFits) return smallFits ? std::move(small) : std::move(*big);
    if (img.Partial()) return Unclear(std::move(small), source, UnclearOnServer);
    const int smallFs = FileSystemsAtStarts(img, small), bigFs = FileSystemsAtStarts(img, *big);
    if (bigFs > 0 && smallFs == 0) return std::move(*big);
    if ((smallFs > 0 && bigFs == 0) || !smallFits) return small;
    return Unclear(std::move(small), source, "");
}

// A disk knows its sector size. For an image: a GPT says where its header is,
// an MBR does not, so 512-byte sectors first, then 4096, and a GPT wins over
// the protective MBR in front of it.
PartitionTable FindTable(Image& img, const std::string& source, std::int64_t size, bool disk,
                         unsigned sectorSize) {
    if (disk && sectorSize == 0) {
        int logical = 0;
        sectorSize =
            ::ioctl(img.Fd(), BLKSSZGET, &logical) == 0 && logical > 0 ? static_cast<unsigned>(logical) : 512;
    }
    std::vector<std::string> warnings;
    Context cxt = ProbeChecked(img, source, size, sectorSize != 0 ? sectorSize : 512, warnings);
    if (sectorSize != 0) return TableOf(img, source, size, cxt.get(), warnings);
    if (Api().has_label(cxt.get()) && !Protective(cxt.get()))
        return ChooseMbrSectorSize(img, source, size, TableOf(img, source, size, cxt.get(), warnings));
    std::vector<std::string> more;
    Context big = ProbeChecked(img, source, size, 4096, more);
    if (!Api().has_label(big.get()) || !Api().is_labeltype(big.get(), FDISK_DISKLABEL_GPT))
        return TableOf(img, source, size, cxt.get(), warnings);
    return TableOf(img, source, size, big.get(), more);
}

}  // namespace

bool PartitionTablesAvailable() { return LoadedApi().has_value(); }

namespace {

void CheckSectorSize(unsigned sectorSize) {
    if (sectorSize != 0 && sectorSize != 512 && sectorSize != 4096)
        throw PartitionError(Kind::Unreadable,
                             "a sector size is 512 or 4096 bytes, not " + std::to_string(sectorSize));
}

}  // namespace

PartitionTable ReadPartitionTable(const std::string& source, unsigned sectorSize) {
    CheckSectorSize(sectorSize);
    struct stat st {};
    UniqueFd fd = OpenSource(source, st);
    const std::int64_t size = SourceSize(fd.Get(), st);
    if (size == 0) throw PartitionError(Kind::NoTable, source + ": no partition table found (it is empty)");
    Image img(fd.Get());
    return FindTable(img, source, size, S_ISBLK(st.st_mode), sectorSize);
}

PartitionTable ReadPartitionTable(File& source, const std::string& name, std::int64_t size,
                                  unsigned sectorSize) {
    CheckSectorSize(sectorSize);
    if (size < 0)
        throw PartitionError(
            Kind::Unreadable,
            name + ": the server does not tell the file's size, which its partition table needs");
    if (size == 0) throw PartitionError(Kind::NoTable, name + ": no partition table found (it is empty)");
    UniqueFd copy(::memfd_create("sliverton-table", MFD_CLOEXEC));
    if (!copy || ::ftruncate(copy.Get(), static_cast<off_t>(size)) != 0)
        throw PartitionError(Kind::Unreadable, OsErrorText("make", "a table copy in memory", errno));
    Image img(source, name, size, std::move(copy));
    return FindTable(img, name, size, false, sectorSize);
}

}  // namespace sliverton
