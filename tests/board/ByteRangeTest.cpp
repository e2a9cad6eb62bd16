/*
 * Checks two pure pieces of the board: how a Range header is resolved against a file's size, and
 * how a place in a sorted listing is turned into a cursor and back. The range cases are a table
 * run through interpretRange. The cursor test encodes one item's key under four sorts, then
 * compares keys directly to pin down the order they give.
 */
#include <gtest/gtest.h>

#include <limits>

#include "board/BoardCursor.h"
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
  // The largest 64-bit value with a 0 appended, so parsing it must notice the overflow and not
  // wrap round.
  const std::string huge = std::to_string(std::numeric_limits<std::uint64_t>::max()) + "0";
  // A range is an offset and a length, so bytes=5- of 100 is {5, 95}. Ends past the size are cut:
  // 50-1000 leaves 50 bytes. A start at the size, an empty suffix or an empty file is
  // unsatisfiable, while malformed, reversed or multiple ranges fall back to the whole file.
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
    // The other kinds carry no meaningful range, so theirs is not compared.
    if (c.kind == Kind::partial) {
      EXPECT_EQ(request.range, c.range);
    }
  }
}

TEST(BoardCursorTest, CursorsRoundTripAndRefuseOtherSortsAndDamage) {
  // Accents and quotes in the title, and a fraction in the capture time, must survive the round
  // trip exactly.
  LibraryItem item("url:https://example.com/a", SourceKind::web, "Ünïcode \"quoted\" title");
  item.capturedAt = 1712345678.25;
  item.publishedAt = "2024-05-01T09:30:00Z";
  for (BoardSort sort :
       {BoardSort::captured, BoardSort::oldest, BoardSort::published, BoardSort::title}) {
    SCOPED_TRACE(toString(sort));
    const BoardSortKey key = BoardSortKey::of(item, sort);
    const std::string cursor = encodeCursor(sort, key);
    // Letters, digits, - and _ can stand in a query string without escaping; = padding would fail
    // here.
    EXPECT_EQ(cursor.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_EQ(decodeCursor(sort, cursor), key);
    // Picks a sort that differs from the current one: title for the first three, captured for
    // title itself.
    const BoardSort other = sort == BoardSort::title ? BoardSort::captured : BoardSort::title;
    EXPECT_FALSE(decodeCursor(other, cursor));
    EXPECT_FALSE(decodeCursor(sort, cursor.substr(0, cursor.size() / 2)));
    EXPECT_FALSE(decodeCursor(sort, cursor + "!"));
  }
  // Newest first: a later capture has the smaller key.
  LibraryItem later = item;
  later.capturedAt += 1;
  EXPECT_LT(BoardSortKey::of(later, BoardSort::captured),
            BoardSortKey::of(item, BoardSort::captured));
  EXPECT_GT(BoardSortKey::of(later, BoardSort::oldest), BoardSortKey::of(item, BoardSort::oldest));
  // Undated items come after dated ones, however new.
  LibraryItem undated = later;
  // This copy still has the later capture time, so its larger key comes from the missing date
  // alone.
  undated.publishedAt.reset();
  EXPECT_GT(BoardSortKey::of(undated, BoardSort::published),
            BoardSortKey::of(item, BoardSort::published));
}
