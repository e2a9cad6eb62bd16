/*
 * Checks that UTF-8 text is counted, cut and measured by grapheme cluster, not by byte or code
 * point. Each table row goes through graphemeCount, graphemePrefix and exceedsGraphemes, so the
 * three have to agree on where clusters end. A second test repeats this on a text of 200 clusters.
 */
#include "support/Graphemes.h"

#include <gtest/gtest.h>

#include <string>

using namespace stowlet;

namespace {

struct Case {
  std::string text;
  std::size_t count;
  std::string firstOne;  // graphemePrefix(text, 1)
};

TEST(GraphemesTest, CountsWhatAPersonSeesAsOneCharacter) {
  // CR and LF join only in that order, and four regional indicators pair from the left into two
  // flags.
  const Case cases[] = {
      {"", 0, ""},
      {"abc", 3, "a"},
      {"\r\n", 1, "\r\n"},
      {"\n\r", 2, "\n"},
      {"a\r\nb", 3, "a"},
      {"e\xCC\x81x", 2, "e\xCC\x81"},  // e + COMBINING ACUTE
      {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 2,
       "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},  // two flags
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1,
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},  // a family
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", 2, "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},  // skin tone
      {"\xED\x95\x9C\xEA\xB8\x80", 2, "\xED\x95\x9C"},  // Hangul syllables
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(graphemeCount(c.text), c.count);
    EXPECT_EQ(graphemePrefix(c.text, 1), c.firstOne);
    EXPECT_EQ(graphemePrefix(c.text, c.count), c.text);
    EXPECT_EQ(graphemePrefix(c.text, c.count + 5), c.text);
    // The count is unsigned: for the empty text, count - 1 would wrap round to the largest value.
    if (c.count > 0) {
      EXPECT_TRUE(exceedsGraphemes(c.text, c.count - 1));
    }
    EXPECT_FALSE(exceedsGraphemes(c.text, c.count));
  }
}

TEST(GraphemesTest, APrefixNeverCutsACluster) {
  // Long enough that any shortcut for short text is passed by.
  std::string text;
  // Flags of 8 bytes alternate with accented letters of 3, so the first 77 clusters take 39 * 8 +
  // 38 * 3 = 426 bytes.
  for (int i = 0; i < 200; ++i) text += i % 2 ? "e\xCC\x81" : "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
  ASSERT_EQ(graphemeCount(text), 200u);
  for (std::size_t n : {0u, 1u, 2u, 77u, 199u}) {
    const std::string prefix = graphemePrefix(text, n);
    EXPECT_EQ(graphemeCount(prefix), n);
    EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
    // The prefix count alone would miss a bad cut: half a flag still counts as one cluster, but
    // its other half makes the rest one too many.
    EXPECT_EQ(graphemeCount(text.substr(prefix.size())), 200 - n)
        << "cut inside a cluster at " << n;
  }
  EXPECT_TRUE(exceedsGraphemes(text, 199));
  EXPECT_FALSE(exceedsGraphemes(text, 200));
}

}  // namespace
