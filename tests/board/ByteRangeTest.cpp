/*
 * Checks how a Range header and a file size become a partial, whole or unsatisfiable answer.
 * Ranges are written as start and length, so "bytes=50-1000" of 100 bytes is cut to {50, 50}.
 */
#include <gtest/gtest.h>

#include <limits>

#include "board/ByteRange.h"

using namespace stowlet;

TEST(ByteRangeTest, HeadersResolveAgainstTheSize) {
  using Kind = RangeRequest::Kind;
  struct Case {
    std::string header;
    std::uint64_t size;
    Kind kind;
    ByteRange range;
  };
  // Ten times the largest 64-bit number, so it cannot be parsed into one. The header is then
  // ignored, not treated as lying past the end.
  const std::string huge = std::to_string(std::numeric_limits<std::uint64_t>::max()) + "0";
  const Case cases[] = {
      {"bytes=0-9", 100, Kind::partial, {0, 10}},
      {" Bytes=5-", 100, Kind::partial, {5, 95}},
      {"bytes=-1", 100, Kind::partial, {99, 1}},
      {"bytes=-200", 100, Kind::partial, {0, 100}},
      {"bytes=50-1000", 100, Kind::partial, {50, 50}},
      {"bytes=100-", 100, Kind::unsatisfiable, {}},
      {"bytes=-0", 100, Kind::unsatisfiable, {}},
      {"bytes=0-", 0, Kind::unsatisfiable, {}},
      {"bytes=-5", 0, Kind::unsatisfiable, {}},
      {"bytes=9-3", 100, Kind::whole, {}},
      {"bytes=1-2,4-5", 100, Kind::whole, {}},
      {"bytes=", 100, Kind::whole, {}},
      {"bytes=-", 100, Kind::whole, {}},
      {"bytes=a-b", 100, Kind::whole, {}},
      {"bytes=+1-2", 100, Kind::whole, {}},
      {"bytes=" + huge + "-", 100, Kind::whole, {}},
      {"pages=1-2", 100, Kind::whole, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header + " of " + std::to_string(c.size));
    const RangeRequest request = interpretRange(c.header, c.size);
    EXPECT_EQ(request.kind, c.kind);
    // The other kinds carry no range to compare, and their {} in the table is only a filler.
    if (c.kind == Kind::partial) {
      EXPECT_EQ(request.range, c.range);
    }
  }
}
