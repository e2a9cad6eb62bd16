// One byte range of a file as an HTTP Range header asks for it, resolved
// against the file's length. Only single ranges are served: a list of ranges
// is answered with the whole file, which HTTP allows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace stowlet {

struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // at least 1

  std::uint64_t last() const { return offset + length - 1; }
  bool operator==(const ByteRange&) const = default;
};

// What a Range header means for a file of `size` bytes.
struct RangeRequest {
  enum class Kind {
    whole,          // no header, a unit other than bytes, several ranges, or bad syntax
    partial,        // serve `range` with 206
    unsatisfiable,  // 416 with "bytes */size"
  };
  Kind kind = Kind::whole;
  ByteRange range;
};

// Reads "bytes=first-last", "bytes=first-" and "bytes=-suffix". A header
// that does not parse is ignored (the whole file, as HTTP asks); a range that
// starts at or past the end, and a zero suffix, are unsatisfiable.
RangeRequest interpretRange(std::string_view header, std::uint64_t size);

}  // namespace stowlet
