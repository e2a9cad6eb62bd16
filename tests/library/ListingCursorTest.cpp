/*
 * Decodes page cursors for each of three listing sorts and encodes them again, then feeds damaged
 * and mismatched ones to the same decoder. ListingCursor::decode takes both the text and the sort
 * the caller is listing by, so a cursor can be refused for either. Refusals arrive as
 * StowletError, and for damaged text the message itself is pinned.
 */
#include "library/ListingCursor.h"

#include <gtest/gtest.h>

#include <string>

#include "support/StowletError.h"

using namespace stowlet;

namespace {

constexpr const char* kID = "0F0E1D2C-3B4A-4958-8776-A5B4C3D2E1F0";
constexpr const char* kBadCursor = "The page cursor is not one that this listing gave out.";

// A key that a sort does not use keeps its empty value: newest has no text, title has a captured
// of 0, and source fills both.
struct HandedOut {
  LibrarySort sort;
  std::string text;
  double captured;
  std::string cursor;  // as earlier builds wrote it
};

TEST(ListingCursorTest, CursorsHandedOutBeforeStillDecodeAndAreWrittenTheSame) {
  const HandedOut cases[] = {
      {LibrarySort::newest, "", 1712345678.25,
       "WyJuZXdlc3QiLDE3MTIzNDU2NzguMjUsIjBGMEUxRDJDLTNCNEEtNDk1OC04Nzc2LUE1QjRDM0QyRTFGMCJd"},
      {LibrarySort::title, "Amber lamp \xC3\xA9", 0,
       "WyJ0aXRsZSIsIkFtYmVyIGxhbXAgw6kiLCIwRjBFMUQyQy0zQjRBLTQ5NTgtODc3Ni1BNUI0QzNEMkUxRjAiXQ"},
      {LibrarySort::source, "x", 1712345678.25,
       "WyJzb3VyY2UiLCJ4IiwxNzEyMzQ1Njc4LjI1LCIwRjBFMUQyQy0zQjRBLTQ5NTgtODc3Ni1BNUI0QzNEMkUxRjAiX"
       "Q"},
  };
  for (const HandedOut& c : cases) {
    SCOPED_TRACE(c.cursor);
    const ListingCursor cursor = ListingCursor::decode(c.cursor, c.sort);
    EXPECT_EQ(cursor.sort, c.sort);
    EXPECT_EQ(cursor.text, c.text);
    EXPECT_EQ(cursor.captured, c.captured);
    EXPECT_EQ(cursor.id, kID);
    // Encoding must give back the same characters, not merely an equivalent cursor.
    EXPECT_EQ(cursor.encoded(), c.cursor);
  }
}

TEST(ListingCursorTest, DamagedCursorsAreRefusedWithOneSentence) {
  // Undamaged, this is the newest cursor accepted above, so only the damage can cause a refusal.
  const std::string good =
      "WyJuZXdlc3QiLDE3MTIzNDU2NzguMjUsIjBGMEUxRDJDLTNCNEEtNDk1OC04Nzc2LUE1QjRDM0QyRTFGMCJd";
  const std::string damaged[] = {
      good + "=",          // padding
      good + "A",          // a lone trailing character
      good.substr(0, 40),  // cut short: no whole JSON array
      "WyJuZXdlc3Qi+/",    // the standard alphabet
      "",
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    try {
      ListingCursor::decode(text, LibrarySort::newest);
      ADD_FAILURE() << "accepted";
    } catch (const StowletError& error) {
      EXPECT_STREQ(error.what(), kBadCursor);
    }
  }
  // A cursor of one sort is not one of another.
  EXPECT_THROW(ListingCursor::decode(good, LibrarySort::oldest), StowletError);
}

}  // namespace
