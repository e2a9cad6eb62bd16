// Whether an item from outside (an export being imported) stays within what a
// capture or an edit of this library could have made of it, so that no field
// can cost more to store, index or show than one captured here. Any thread.
#pragma once

#include <cstddef>

namespace stowlet {

struct LibraryItem;

namespace limits {
// A record longer than this could only come from thousands of merged captures
// (one capture's message is at most 750,000 bytes). Decoding one costs a few
// times its length, so an import lists it as failed without reading it.
inline constexpr std::size_t kItemRecordBytes = 16'000'000;
inline constexpr const char* kRecordTooLarge =
    "The item's record is larger than a capture or an edit allows.";
}  // namespace limits

// Throws StowletError naming the first field beyond its limit. Stops reading
// a long text as soon as it is known to be too long.
void requireWithinLimits(const LibraryItem& item);

}  // namespace stowlet
