// Text read from pictures and PDFs drawn here with known words: the words
// come back in several fonts and sizes, turned a little, over photos and on
// dark backgrounds; PDF pages give their own text or, scanned, their
// recognised text; a picture without text gives none, and a picture the
// engine cannot finish in time comes back with a note.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "media/TextRecognition.h"
#include "support/PictureFixtures.h"
#include "support/StowletError.h"
#include "support/TempDir.h"
#include "support/TextPictures.h"

namespace stowlet {
namespace {

// Splits at everything that is not a letter or digit and lowers the case, so punctuation and line
// breaks do not affect a comparison: "Grandmother's apple" gives "grandmother", "s" and "apple".
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // The added space ends the last word; without it a text that stops on a letter would lose that
  // word.
  for (const char c : text + " ") {
    // The cast matters because isalnum and tolower are undefined for negative values, which a
    // plain char can hold for bytes above 127.
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// The share of `expected`'s words found in `text`.
double recall(const std::vector<std::string>& expected, const std::string& text) {
  const std::vector<std::string> found = wordsOf(text);
  std::size_t hits = 0;
  std::size_t total = 0;
  for (const std::string& line : expected) {
    for (const std::string& word : wordsOf(line)) {
      ++total;
      // Adds 1 or 0. Order and number of occurrences in the read text do not count: a word
      // expected twice is a hit both times even if it was read once.
      hits += std::find(found.begin(), found.end(), word) != found.end();
    }
  }
  // With no expected words the recall is full, which also avoids dividing zero by zero.
  return total == 0 ? 1.0 : static_cast<double>(hits) / static_cast<double>(total);
}

std::string allText(const Recognition& recognition) {
  std::string text;
  // The newline keeps the last word of one page from running into the first word of the next.
  for (const RecognisedText& page : recognition.texts) text += page.text + "\n";
  return text;
}

TEST(TextRecognitionTest, WordsComeBackInFontsSizesTurnsAndBackgrounds) {
  test::TempDir dir;
  const std::vector<std::string> recipe = {"Grandmother's apple crumble", "Preheat the oven",
                                           "Bake for forty minutes"};
  struct Case {
    const char* name;
    test::TextPicture picture;
    double least;  // share of the words that must come back
  };
  // The recipe splits into 11 words, as "Grandmother's" counts for two. A bound of 0.9 therefore
  // forgives one lost word (10/11 is 0.91), 0.8 forgives two (9/11 is 0.82), and 1.0 forgives
  // none.
  const std::vector<Case> cases = {
      {"sans 20", {recipe, "DejaVu Sans 20"}, 1.0},
      {"serif 28", {recipe, "DejaVu Serif 28"}, 1.0},
      {"mono 16", {recipe, "DejaVu Sans Mono 16"}, 1.0},
      {"small sans 11, as a screenshot", {recipe, "DejaVu Sans 11", 0, 600, 200}, 0.9},
      {"bold condensed 36", {recipe, "DejaVu Sans Condensed Bold 36", 0, 1100, 500}, 1.0},
      {"turned 4 degrees", {recipe, "DejaVu Sans 24", 4.0}, 0.9},
      {"turned -7 degrees", {recipe, "DejaVu Serif 24", -7.0}, 0.8},
      {"over a photo", {recipe, "DejaVu Sans Bold 26", 0, 900, 400, 21}, 0.9},
      {"light on dark", {recipe, "DejaVu Sans 20", 0, 900, 400, 0, true}, 0.9},
  };
  for (const Case& c : cases) {
    // A photo seed other than 0 puts a scene behind the text, and that picture is saved as a JPEG;
    // the plain ones are PNGs.
    const auto file = dir / (std::string(c.name) + (c.picture.photoSeed ? ".jpg" : ".png"));
    test::writeTextPicture(file, c.picture);
    const Recognition recognition = recognisePicture(file, RecognitionSettings{});
    EXPECT_FALSE(recognition.note) << c.name << ": " << recognition.note.value_or("");
    const std::string text = allText(recognition);
    // The bound covers missing words only; extra words read by mistake do not lower the recall.
    // The whole text is printed on failure to show what was misread.
    EXPECT_GE(recall(c.picture.lines, text), c.least) << c.name << " read as:\n" << text;
  }
}

TEST(TextRecognitionTest, APhotoWithoutTextGivesNoWords) {
  // Texture and edges are not words: only confident words are kept.
  test::TempDir dir;
  for (unsigned seed : {2u, 8u, 13u}) {
    const auto file = dir / ("scene" + std::to_string(seed) + ".png");
    test::writePhotoScene(file, seed);
    const Recognition recognition = recognisePicture(file, RecognitionSettings{});
    // One stray word per scene is tolerated, two are not.
    EXPECT_LE(wordsOf(allText(recognition)).size(), 1u) << seed << ": " << allText(recognition);
  }
}

TEST(TextRecognitionTest, PdfPagesGiveTheirTextLayerOrTheirScannedText) {
  test::TempDir dir;
  // The empty string makes a blank second page. The results skip it but keep the page numbers of
  // the PDF, counted from 1, so the second entry carries page 3.
  test::writeTextPDF(dir / "layer.pdf", {"Quarterly invoice", "", "Payment terms thirty days"});
  const Recognition layer = recognisePdf(dir / "layer.pdf", RecognitionSettings{});
  ASSERT_EQ(layer.texts.size(), 2u);  // the blank page has none
  EXPECT_EQ(layer.texts[0].page, 1);
  EXPECT_EQ(layer.texts[1].page, 3);
  EXPECT_TRUE(layer.texts[0].fromTextLayer);
  EXPECT_NE(layer.texts[0].text.find("Quarterly invoice"), std::string::npos);

  // These pages go through recognition, so they are compared word by word; the text layer above
  // must contain its phrase exactly.
  test::writeScannedPDF(dir / "scan.pdf", {"Receipt for garden tools", "Thank you for shopping"});
  const Recognition scan = recognisePdf(dir / "scan.pdf", RecognitionSettings{});
  ASSERT_EQ(scan.texts.size(), 2u);
  for (const RecognisedText& page : scan.texts) EXPECT_FALSE(page.fromTextLayer);
  EXPECT_EQ(scan.texts[0].page, 1);
  EXPECT_GE(recall({"Receipt for garden tools"}, scan.texts[0].text), 1.0) << scan.texts[0].text;
  EXPECT_GE(recall({"Thank you for shopping"}, scan.texts[1].text), 1.0) << scan.texts[1].text;
}

TEST(TextRecognitionTest, APictureBeyondTheTimeBudgetIsLeftWithANote) {
  test::TempDir dir;
  // Forty lines of nine words give 360 words, far more than can be read within the single
  // millisecond allowed below.
  std::vector<std::string> lines(40, "many words of dense small print fill this page");
  test::writeTextPicture(dir / "dense.png", {lines, "DejaVu Sans 14", 0, 2000, 1800});
  RecognitionSettings hurried;
  hurried.millisecondsPerPage = 1;
  const Recognition recognition = recognisePicture(dir / "dense.png", hurried);
  // A stopped page gives no partial text, just the note.
  EXPECT_TRUE(recognition.texts.empty());
  EXPECT_EQ(recognition.note, "Text recognition took too long and was stopped.");
  // The same engine goes on reading the next picture in time.
  test::writeTextPicture(dir / "short.png", {{"Plain words"}});
  // The empty braces bring back the default time budget. If the stop of the hurried call carried
  // over to this one, the words would be missing.
  EXPECT_GE(recall({"Plain words"}, allText(recognisePicture(dir / "short.png", {}))), 1.0);
}

TEST(TextRecognitionTest, FilesThatAreNoPicturesGiveANoteAndLanguagesAreChecked) {
  test::TempDir dir;
  test::writeFile(dir / "fake.png", "not a picture at all");
  // An unreadable picture is reported in the note of the result, while the language settings below
  // fail with an exception. Callers have to handle both ways.
  EXPECT_EQ(recognisePicture(dir / "fake.png", {}).note,
            "The picture could not be read for its text.");
  // This picture is readable, so the exceptions below can be put down to the languages setting.
  test::writeTextPicture(dir / "words.png", {{"Words"}});
  RecognitionSettings missing;
  missing.languages = "zzz";
  EXPECT_THROW(recognisePicture(dir / "words.png", missing), StowletError);
  // A language given as a path is refused like an unknown one, even though it ends in a plausible
  // language name.
  RecognitionSettings path;
  path.languages = "../eng";
  EXPECT_THROW(recognisePicture(dir / "words.png", path), StowletError);
}

}  // namespace
}  // namespace stowlet
