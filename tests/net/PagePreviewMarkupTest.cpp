// The linear page scanners against the regular expressions they stand for:
// the same matches on every text, down to each character class.
#include "net/PagePreviewMarkup.h"

#include <gtest/gtest.h>
#include <unicode/uregex.h>
#include <unicode/utf16.h>

#include <random>
#include <string>
#include <vector>

#include "net/MediaDownloader.h"
#include "support/RegexOracles.h"

namespace stowlet {

// Found by argument lookup when a failed comparison prints its values.
static std::ostream& operator<<(std::ostream& out, const TextRange& range) {
  return out << "[" << range.start << "," << range.end << ")";
}
static std::ostream& operator<<(std::ostream& out, const PagePreviewMarkup::Attribute& attribute) {
  return out << attribute.name << "=" << attribute.value;
}

namespace {

using test::attributesByRegex;
using test::metaTagsByRegex;
using test::titleTextByRegex;
using test::utf16;

void expectSameMarkup(std::u16string_view page) {
  const auto tags = PagePreviewMarkup::metaTags(page);
  ASSERT_TRUE(tags);
  EXPECT_EQ(*tags, metaTagsByRegex(page));
  for (const TextRange& tag : *tags) {
    const std::u16string_view text = page.substr(static_cast<std::size_t>(tag.start),
                                                 static_cast<std::size_t>(tag.end - tag.start));
    EXPECT_EQ(PagePreviewMarkup::attributes(text), attributesByRegex(text));
  }
  // The attribute scanner on any text, not just well-formed tags.
  EXPECT_EQ(PagePreviewMarkup::attributes(page), attributesByRegex(page));
  EXPECT_EQ(PagePreviewMarkup::titleText(page), titleTextByRegex(page));
}

// Pieces that meet at the edges of what the expressions accept: tag and
// element names in mixed case, quotes of both kinds, white space outside
// ASCII, combining marks after a name, entities, and letters whose case
// folding reaches ASCII (long s, dotless and dotted i, Kelvin sign).
const std::vector<std::string> kPieces = {
    "<meta",
    "<META",
    "<mEtA",
    "<meta ",
    "<metadata",
    "<meta\xCC\x81",
    "<title",
    "<TITLE",
    "<Title>",
    "</title>",
    "</TITLE>",
    "</title",
    "</ti",
    ">",
    "<",
    "=",
    " = ",
    "\"",
    "'",
    " ",
    "\n",
    "\t",
    "\xE3\x80\x80",  // ideographic space
    "\xC2\x85",      // next line
    "\x0B",
    "name",
    "property",
    "content",
    "og:title",
    "og:image",
    "description",
    "x-y",
    ":",
    "-",
    "_",
    "a",
    "\xC3\xA9",
    "\xE2\x80\x8C",  // zero width non-joiner
    "\xCC\x81",
    "\xC5\xBF",
    "\xC4\xB1",
    "\xC4\xB0",
    "\xE2\x84\xAA",  // long s, ı, İ, K
    "&amp;",
    "&quot;",
    "&#39;",
    "&lt;",
    "&gt;",
    "&nbsp;",
    "&amp;lt;",
    "&",
    ";",
    "/img.png",
    "https://cdn.example/i.png",
    "\xF0\x9F\x98\x80",  // outside the BMP
};

TEST(PagePreviewMarkup, AgreesWithTheExpressionsOnGeneratedPages) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> count(1, 40);
  for (int round = 0; round < 4000; ++round) {
    std::string html;
    for (int i = count(random); i > 0; --i) html += kPieces[piece(random)];
    SCOPED_TRACE(html);
    expectSameMarkup(utf16(html));
    EXPECT_EQ(MediaDownloader::parsePreview(html, "https://site.example/p"),
              test::parsePreviewByRegex(html, "https://site.example/p"));
    if (HasFailure()) break;
  }
}

TEST(PagePreviewMarkup, AgreesWithTheExpressionsOnChosenPages) {
  const char* pages[] = {
      "",
      "<meta>",
      "<meta name=\"a\" content='b'>",
      "<metaname=\"a\">",
      "<meta\xCC\x81 name=\"a\">",                     // a mark after the name is no boundary
      "<meta content=\"a>b\" name=\"c\">",             // the tag ends at the first ">"
      "<meta a=\"x' b='y\" c='z\">",                   // each value ends at its own quote
      "<meta a = \"1\" b\t=\n'2' c=\"3\" d=\"4>",      // the last value never closes
      "<meta aaaa=\"x bbbb=\"y\" cccc='z>",            // one open quote of each kind
      "<meta a=\"\" =\"x\" -:=\"y\" \xC3\xA9=\"z\">",  // empty value, odd names
      "<meta a\xE3\x80\x80=\xE3\x80\x80\"x\">",        // white space beyond ASCII
      "<title>A</title><title>B</title>",
      "<title<title>A</title>",
      "<title>A<title>B</title>",
      "<title x='>'>A</title>",
      "<TITLE>A</title>",
      "<title>A</TITLE >",
      "<title>A",
      "<titlex>A</title>",
      "<title>A</title",
      "</title><title>A",
      "<title>\xC4\xB0</title>",
  };
  for (const char* page : pages) {
    SCOPED_TRACE(page);
    expectSameMarkup(utf16(page));
  }
}

// Every code point in a name and around "=", each probe telling by its match
// whether the scanner took the character into the class; the classes
// themselves come from the expression's own compiler.
TEST(PagePreviewMarkup, CharacterClassesAreTheExpressionsOwn) {
  const std::vector<bool> name = test::classMembers(u"[\\w:-]", UREGEX_DOTALL);
  const std::vector<bool> space = test::classMembers(u"\\s", UREGEX_DOTALL);
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c)) continue;
    char16_t units[2];
    std::size_t length = 0;
    U16_APPEND_UNSAFE(units, length, c);
    const std::u16string character(units, length);
    const auto inName = PagePreviewMarkup::attributes(u"a" + character + u"=\"v\"");
    const bool nameMember =
        inName.size() == 1 && inName[0].name == TextRange{0, 1 + static_cast<int32_t>(length)};
    ASSERT_EQ(nameMember, name[static_cast<std::size_t>(c)]) << "U+" << std::hex << c;
    const auto spaced = PagePreviewMarkup::attributes(u"a" + character + u"=" + character + u"'v'");
    const bool spaceMember = spaced.size() == 1 && spaced[0].name == TextRange{0, 1};
    ASSERT_EQ(spaceMember, space[static_cast<std::size_t>(c)]) << "U+" << std::hex << c;
  }
}

}  // namespace
}  // namespace stowlet
