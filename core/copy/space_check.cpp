/*
 * Works out whether a slice fits on the target's file system and words the refusal if it does not.
 * RoomRefusal tries the cheap answers first, file size limit and then free space, and has
 * DataBytes walk the source's holes only if the full length is too much.
 */
#include "copy/space_check.h"

#include <algorithm>
#include <limits>

#include "os/platform.h"

namespace sliverton {

// Alternates between the next data and the next hole, adding up the data between them. For [0,
// 100) with data in 0-30 and 80-200 it gives 30 + 20 = 50.
std::uint64_t DataBytes(File& source, std::int64_t from, std::int64_t end) {
    std::uint64_t data = 0;
    std::int64_t at = from;
    while (at < end) {
        const std::optional<std::int64_t> next = source.DataFrom(at);
        // Only a hole is left before `end`, so nothing more is added.
        if (next && *next >= end) break;
        // An answer that goes nowhere is no answer: the rest is data.
        if (!next || *next < at) return data + static_cast<std::uint64_t>(end - at);
        at = *next;
        const std::optional<std::int64_t> hole = source.HoleFrom(at);
        if (!hole || *hole <= at) return data + static_cast<std::uint64_t>(end - at);
        const std::int64_t stop = std::min(*hole, end);
        data += static_cast<std::uint64_t>(stop - at);
        at = stop;
    }
    return data;
}

std::string RoomRefusal(const std::string& target, File& source, std::int64_t from, std::int64_t to,
                        const std::optional<TargetRoom>& room, bool goesOn) {
    if (!room || from < 0) return std::string();
    const std::optional<std::int64_t> size = source.Size();
    if (!size) return std::string();
    // What the source holds of the slice.
    const std::int64_t end = std::min(to, *size);
    if (end <= from) return std::string();
    const auto length = static_cast<std::uint64_t>(end - from);

    // Compared with the full length, holes included, since they count towards a file's size.
    if (room->largestFile && length > *room->largestFile)
        return target + ": the slice is " + std::to_string(length) + " bytes; files on this disk (" +
               room->fileSystem + ") can hold at most " + std::to_string(*room->largestFile);

    // Shared extents take no room of their own.
    if (!room->freeBytes || room->sharesExtents) return std::string();
    const std::uint64_t free = *room->freeBytes;
    // The sum stops at the largest value instead of wrapping round to a small one, which would
    // refuse a slice that fits.
    const std::uint64_t avail = free > std::numeric_limits<std::uint64_t>::max() - room->givenBack
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : free + room->givenBack;
    // The holes are looked for only when the whole slice would not fit.
    if (length <= avail) return std::string();
    const std::uint64_t need = room->keepsHoles ? DataBytes(source, from, end) : length;
    if (need <= avail) return std::string();
    std::string text = target + ": the slice needs " + std::to_string(need) + " bytes, the disk has " +
                       std::to_string(avail) + " free";
    if (room->givenBack)
        text += " (" + std::to_string(room->givenBack) +
                (goesOn ? " of them in the part already copied)" : " of them from the file it replaces)");
    return text;
}

}  // namespace sliverton
