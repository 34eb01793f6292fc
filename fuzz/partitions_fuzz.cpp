// The partition reader on arbitrary images, through libfdisk as the program
// loads it. The input is the whole image, read with the sector size found
// from the table and with 4096 given.
//
// What must hold, whatever the bytes:
//   - reading never crashes, and refuses with a PartitionError or gives a table;
//   - every partition's bytes run forward, from 0 on (no wrapped positions);
//   - a GPT's partitions end inside the image; none of a table's overlap;
//   - the numbers are in order, each once;
//   - listing the table and asking for each partition's bytes don't crash.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    }
    return 0;
}
