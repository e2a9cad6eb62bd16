// Whether an item from outside (an export being imported) stays within what a
// capture or an edit of this library could have made of it, so that no field
// can cost more to store, index or show than one captured here. Any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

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

// A field of a record that this library would never have written.
struct FieldFault {
  std::string field;    // the key, as the record spells it: "attachments[0].id"
  std::string problem;  // the rest of a sentence: "is not an upper-case UUID."
};

// The first field of an item from outside that no capture or edit here could
// have written, or nothing: a time before 1970 or after the year 3000 (the
// board and the listings turn times into dates), an attachment id that is not
// an upper-case UUID (it names the thumbnail's file), a size below zero, a
// source or avatar address that is not a complete http or https address (the
// board shows the source address as a link).
std::optional<FieldFault> foreignField(const LibraryItem& item);

}  // namespace stowlet
