// Whether the target's file system can take the slice, asked before the
// target is created: a stick that can't hold it is told before the first
// byte, not when it is full.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sliverton {

class File;
struct TargetRoom;

// The bytes of [from, end) of `source` that hold data: all of them where
// the source can't tell its holes.
std::uint64_t DataBytes(File& source, std::int64_t from, std::int64_t end);

// Why the file `target` (as the user named it) can't take the slice
// [from, to) of `source` on a file system with `room`: the refusal's text,
// empty when it fits or nobody can tell (no room known, a source of no
// known length). The source's position is left where it was. When the copy
// `goesOn` with an existing target, what that file takes is the part already
// copied rather than space given back; the sum is the same.
std::string RoomRefusal(const std::string& target, File& source, std::int64_t from, std::int64_t to,
                        const std::optional<TargetRoom>& room, bool goesOn = false);

}  // namespace sliverton
