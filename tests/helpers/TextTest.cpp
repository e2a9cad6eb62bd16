#include "support/Text.h"

#include <gtest/gtest.h>

#include <string>

using namespace stowlet;

namespace {

TEST(TextTest, ASCIIFoldingTouchesOnlyTheTwentySixLetters) {
  std::string every;
  for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
  const std::string folded = asciiLowercased(every);
  ASSERT_EQ(folded.size(), every.size());
  for (int i = 0; i < 256; ++i) {
    const char expected = i >= 'A' && i <= 'Z' ? static_cast<char>(i + 32) : static_cast<char>(i);
    EXPECT_EQ(folded[i], expected) << "byte " << i;
  }
  // UTF-8 sequences stay whole: "É" is not ASCII and is not lower-cased.
  EXPECT_EQ(asciiLowercased("HTTPS \xC3\x89T\xC3\x89"), "https \xC3\x89t\xC3\x89");
}

TEST(TextTest, UnicodeFoldingLowerCasesWholeCharactersInTheRootLocale) {
  struct Case {
    std::string text, lower;
  };
  const Case cases[] = {
      {"Amber LAMP", "amber lamp"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},                // ÉTÉ → été
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // ΣΑΣ → σας, final sigma
      {"\xC4\xB0", "i\xCC\x87"},                                 // İ → i + combining dot
      {"\xE2\x84\xAA", "k"},                                     // KELVIN SIGN → k
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // DESERET 𐐀 → 𐐨
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lowercased(c.text), c.lower);
  }
}

TEST(TextTest, TrimmingKnowsUnicodeSpaceWhileTheASCIIFormKeepsIt) {
  const std::string spaced = "\xC2\xA0\t x y \xE2\x80\x83\n";  // NBSP ... EM SPACE
  EXPECT_EQ(trimmed(spaced), "x y");
  EXPECT_EQ(asciiTrimmed(spaced), "\xC2\xA0\t x y \xE2\x80\x83");
  EXPECT_EQ(asciiTrimmed(" \r\n\t "), "");
  EXPECT_EQ(trimmed(" \xC2\xA0 "), "");
  // A broken sequence at an end is kept, not cut into.
  EXPECT_EQ(trimmed(" \xC3 "), "\xC3");
}

TEST(TextTest, StartsWithComparesLettersWithoutCaseOnlyWhenAsked) {
  EXPECT_TRUE(startsWith("HTTP://a", "http://", true));
  EXPECT_FALSE(startsWith("HTTP://a", "http://"));
  EXPECT_TRUE(startsWith("http://a", "http://"));
  EXPECT_FALSE(startsWith("http", "http://", true));
  EXPECT_TRUE(startsWith("x", ""));
  // Only ASCII letters fold: '[' and '{' differ by the same bit as 'A' and 'a'.
  EXPECT_FALSE(startsWith("[", "{", true));
}

TEST(TextTest, UTF8IsCheckedAndRepairedOneMaximalSubpartAtATime) {
  struct Case {
    std::string text;
    bool valid;
    std::string repaired;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       false, "a" + r + "b"},
      {"\xC0\x80", false, r + r},                  // an overlong NUL
      {"\xED\xA0\x80", false, r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
      {"\xE2\x82", false, r},                      // a cut-short sequence: one subpart
      {"\xE2\x82"
       "A",
       false, r + "A"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repaired);
    EXPECT_EQ(isValidUTF8(c.text), c.valid);
    EXPECT_EQ(validUTF8(c.text), c.repaired);
    EXPECT_TRUE(isValidUTF8(validUTF8(c.text)));
  }
  // Runs of ASCII are checked a word at a time: every one of the cases above
  // at every place in and after such a run is found as on its own.
  for (const Case& c : cases) {
    for (std::size_t before = 0; before <= 17; ++before) {
      SCOPED_TRACE(c.repaired + " after " + std::to_string(before));
      const std::string ascii(before, 'x');
      const std::string text = ascii + c.text + ascii + "0123456789";
      EXPECT_EQ(isValidUTF8(text), c.valid);
      EXPECT_EQ(validUTF8(text), ascii + c.repaired + ascii + "0123456789");
    }
  }
}

}  // namespace
