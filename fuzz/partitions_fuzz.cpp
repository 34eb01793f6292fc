// The partition reader on arbitrary images, through libfdisk as the program
// loads it. The input is the whole image, read with the sector size found
// from the table and with 4096 given.
//
// What must hold, whatever the bytes:
//   - reading never crashes, and refuses with a PartitionError or gives a table;
//   - every partition's bytes run forward, from 0 on (no wrapped positions);
//   - a GPT's partitions end inside the image; none of a table's overlap;
//   - the numbers are in order, each once;
//   - listing the table and asking for each partition's bytes don't crash;
//   - read in ranges (as from a server), the same image gives the same table
//     or the same refusal, but for an MBR whose sector size is left open there.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "partitions/partitions.h"

namespace {

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "partitions_fuzz: %s\n", what);
    std::abort();
}

void Check(const sliverton::PartitionTable& t, std::size_t size, const std::string& image) {
    Require(t.kind == "dos" || t.kind == "gpt", "a table of another kind");
    Require(t.sectorSize == 512 || t.sectorSize == 4096, "a sector size that is neither 512 nor 4096");
    Require(t.sourceSize == static_cast<std::int64_t>(size), "the image's size misread");
    int last = 0;
    for (const sliverton::Partition& p : t.partitions) {
        Require(p.number > last, "numbers out of order or twice");
        last = p.number;
        Require(p.first >= 0 && p.end >= p.first, "a partition that runs backwards or wrapped");
        if (t.kind == "gpt")
            Require(p.end <= t.sourceSize && p.end > p.first, "a GPT entry outside the image");
        for (const sliverton::Partition& q : t.partitions)
            if (&p != &q && !p.container && !q.container)
                Require(p.end <= q.first || q.end <= p.first, "overlapping partitions");
    }
    Require(sliverton::PartitionListing(t).size() == t.partitions.size() + 1, "a listing line lost");
    for (const sliverton::Partition& p : t.partitions) {
        try {
            const sliverton::Partition& c = sliverton::CopyablePartition(t, image, p.number);
            Require(c.first < t.sourceSize && c.end > c.first, "a partition to copy that holds nothing");
        } catch (const sliverton::PartitionError&) {
            // Named as what it is: empty, past the end, the extended one.
        }
    }
}

// The image as a server gives it: only in the ranges asked for.
class RangeFile final : public sliverton::File {
public:
    RangeFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    void Seek(std::int64_t offset) override { pos_ = static_cast<std::size_t>(offset); }
    bool Read(void* buffer, std::size_t count, std::size_t& got) override {
        got = pos_ < size_ ? std::min(count, size_ - pos_) : 0;
        if (got > 0) std::memcpy(buffer, data_ + pos_, got);
        pos_ += got;
        return true;
    }
    std::size_t Write(const void*, std::size_t) override { std::abort(); }
    void Close() override {}
    const std::string& Name() const override { return name_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::string name_ = "server";
};

std::string Outcome(const std::function<sliverton::PartitionTable()>& read,
                    sliverton::PartitionTable& table) {
    try {
        table = read();
        return "table";
    } catch (const sliverton::PartitionError&) {
        return "refused";
    }
}

// The same image read in ranges: what the file gives, where its sector size is clear.
void CheckInRanges(const std::uint8_t* data, std::size_t size, const std::string& image,
                   unsigned sectorSize) {
    if (size == 0) return;
    sliverton::PartitionTable local, remote;
    const std::string here = Outcome([&] { return sliverton::ReadPartitionTable(image, sectorSize); }, local);
    RangeFile file(data, size);
    const std::string there = Outcome(
        [&] {
            return sliverton::ReadPartitionTable(file, "server", static_cast<std::int64_t>(size), sectorSize);
        },
        remote);
    if (here == "table" && there == "table" && remote.sectorSizeUnclear) {
        Require(local.kind == "dos" && remote.kind == "dos", "a sector size left open for a GPT");
        return;
    }
    Require(here == there, "read in ranges, the image is refused where the file is not, or the other way");
    if (here != "table") return;
    Require(sliverton::PartitionListing(local) == sliverton::PartitionListing(remote),
            "read in ranges, the image gives another table");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("image", MFD_CLOEXEC);
    static const std::string image = "/proc/self/fd/" + std::to_string(fd);
    Require(fd >= 0, "no memory file for the image");
    Require(::ftruncate(fd, 0) == 0, "the image can't be emptied");
    Require(::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size), "the image can't be written");
    for (const unsigned sectorSize : {0u, 4096u}) {
        try {
            Check(sliverton::ReadPartitionTable(image, sectorSize), size, image);
        } catch (const sliverton::PartitionError&) {
            // Refused, with its reason.
        }
        CheckInRanges(data, size, image, sectorSize);
    }
    return 0;
}
