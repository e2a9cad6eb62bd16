// The linear annotation scanner against the expression it stands for: the
// same matches and groups on every text, down to each character class.
#include "presentation/AnnotationScanner.h"

#include <gtest/gtest.h>
#include <unicode/uregex.h>
#include <unicode/utf16.h>

#include <random>
#include <string>
#include <vector>

#include "support/RegexOracles.h"

namespace stowlet {

// Found by argument lookup when a failed comparison prints its values.
static std::ostream& operator<<(std::ostream& out, const Annotation& a) {
  return out << "{" << a.start << "," << a.end << " token " << a.tokenStart << "," << a.tokenEnd
             << " address " << a.addressStart << "," << a.addressEnd << "}";
}

namespace {

using test::annotationsByRegex;
using test::utf16;

// Pieces that meet at the edges of the expression: each kind of token, the
// run-on lines of shortened links, blanks and parentheses in every place,
// schemes in mixed case (the long s folds to "s"), and characters whose case
// folding reaches the classes (U+0345 folds to a Greek letter).
const std::vector<std::string> kPieces = {
    "@",
    "#",
    "@a",
    "#a",
    "a",
    "_",
    "1",
    "\xC3\xA9",
    "http://",
    "https://",
    "HTTPS://",
    "hTtP://",
    "http\xC5\xBF://",
    "http:/",
    "www.",
    "WWW.",
    "ww",
    "(",
    ")",
    "(https://x.com/a)",
    "(http://e.org/b)",
    "(HTTPS://X.COM/A)",
    "(http://",
    " ",
    "\t",
    "\n",
    "\xE2\x80\xA6",  // …
    "\n\xE2\x80\xA6",
    "/",
    "?",
    "&",
    "=",
    ".",
    "%",
    "+",
    "~",
    "-",
    ":",
    "\xCD\x85",          // U+0345
    "\xE2\x80\x83",      // em space
    "\xE6\x97\xA5",      // a CJK letter
    "\xF0\x9D\x90\x80",  // a letter outside the BMP
    "\xCC\x81",          // a combining mark
};

TEST(AnnotationScanner, AgreesWithTheExpressionOnGeneratedTexts) {
  std::mt19937 random(611);
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> count(1, 30);
  for (int round = 0; round < 6000; ++round) {
    std::string text;
    for (int i = count(random); i > 0; --i) text += kPieces[piece(random)];
    const std::u16string units = utf16(text);
    ASSERT_EQ(AnnotationScanner::find(units), annotationsByRegex(units)) << text;
  }
}

TEST(AnnotationScanner, AgreesWithTheExpressionOnChosenTexts) {
  const char* texts[] = {
      "",
      "@alice (https://x.com/alice)",
      "@a@b (https://x.com/b)",
      "#a#b (https://x.com/hashtag/b)",
      "#tag(https://x.com/hashtag/tag)",
      "#tag (https://x.com/a(b)",
      "#tag (https://x.com/a(b))",
      "www.a.com (https://a.com) www.b.com (http://b.com)",
      "https://exam\nple.com/x\n\xE2\x80\xA6 (https://example.com/x)",
      "https://a\nb\nc (https://a)",
      "https://a\nb\n\xE2\x80\xA6x (https://a)",
      "https://a\n\xE2\x80\xA6\n\xE2\x80\xA6 (https://a)",
      "www.a\n\xE2\x80\xA6(http://a)",
      "http\xC5\xBF://a (http\xC5\xBF://b)",
      "@\xCD\x85 (https://x.com/a)",
      "(https://x.com/a) www.www.www.",
      "http:// (https://a)",
      "https://(https://a)",
  };
  for (const char* text : texts) {
    const std::u16string units = utf16(text);
    EXPECT_EQ(AnnotationScanner::find(units), annotationsByRegex(units)) << text;
  }
}

std::u16string character(UChar32 c) {
  char16_t units[2];
  std::size_t length = 0;
  U16_APPEND_UNSAFE(units, length, c);
  return std::u16string(units, length);
}

// Every code point in each place where a character class decides, each probe
// telling by its match whether the scanner took the character into the class;
// the classes themselves come from the expression's own compiler. Probes are
// scanned many at a time, a space apart.
TEST(AnnotationScanner, CharacterClassesAreTheExpressionsOwn) {
  struct Probe {
    const char16_t* characterClass;
    std::u16string before, after;
    // Whether the match at the probe's start (offsets relative to it) puts
    // the character in the class.
    bool (*member)(const Annotation& match, std::int32_t probeLength);
  };
  const Probe probes[] = {
      // In a mention and in a hashtag: the character joins the token.
      {u"[\\p{L}\\p{N}_]", u"@a", u" (http://x.com/a)",
       [](const Annotation& m, std::int32_t length) { return m.tokenEnd == length - 17; }},
      {u"[^\\s()]", u"#a", u" (http://x.com/a)",
       [](const Annotation& m, std::int32_t length) { return m.tokenEnd == length - 17; }},
      // On the run-on line of a shortened link: the line still counts.
      {u"[\\p{L}\\p{N}/?&=._%+~#-]", u"www.a\nb", u"\n\u2026 (http://x.com/a)",
       [](const Annotation& m, std::int32_t length) { return m.tokenEnd == length - 17; }},
      // In the address: the parentheses still close around it.
      {u"[^\\s)]", u"@a (http://x", u")",
       [](const Annotation& m, std::int32_t length) { return m.end == length; }},
  };
  constexpr UChar32 kChunk = 0x1000;
  for (const Probe& probe : probes) {
    SCOPED_TRACE(std::u16string_view(probe.characterClass).size());
    const std::vector<bool> expected =
        test::classMembers(probe.characterClass, UREGEX_CASE_INSENSITIVE);
    for (UChar32 first = 0; first <= 0x10FFFF; first += kChunk) {
      std::u16string text;
      std::vector<std::pair<std::int32_t, UChar32>> starts;  // probe offset, character
      for (UChar32 c = first; c < first + kChunk; ++c) {
        if (U_IS_SURROGATE(c)) continue;
        starts.emplace_back(static_cast<std::int32_t>(text.size()), c);
        text += probe.before + character(c) + probe.after + u" ";
      }
      const std::vector<Annotation> found = AnnotationScanner::find(text);
      auto match = found.begin();
      for (std::size_t i = 0; i < starts.size(); ++i) {
        const auto [start, c] = starts[i];
        const auto probeEnd = i + 1 < starts.size() ? starts[i + 1].first - 1
                                                    : static_cast<std::int32_t>(text.size()) - 1;
        while (match != found.end() && match->start < start) ++match;
        const bool member =
            match != found.end() && match->start == start &&
            probe.member(Annotation{0, match->end - start, 0, match->tokenEnd - start, 0, 0},
                         probeEnd - start);
        ASSERT_EQ(member, expected[static_cast<std::size_t>(c)]) << "U+" << std::hex << c;
      }
    }
  }
}

}  // namespace
}  // namespace stowlet
