/*
 * Checks how a text post is laid out: its frames, the cut after fourteen lines, the styling of the
 * body, and the cache that make reads and fills. Heights are mostly compared with each other or
 * with bodyLineHeight, so the tests hold for whichever font the machine supplies. The shared cache
 * outlives a single test, so tests that look into it take their text from uniqueText. The
 * concurrent test first works out its expected frames with geometry on one thread, then compares
 * them with what make returns on several.
 */
#include "presentation/TextPostLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "presentation/LayoutCache.h"
#include "presentation/PostTextPreview.h"
#include "presentation/TextMeasurer.h"

namespace stowlet {
namespace {

std::string lines(int count, const std::string& prefix = "line") {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += "\n";
    text += prefix + " " + std::to_string(i);
  }
  return text;
}

// Gives one paragraph with no newline, so any line break in it comes from wrapping. The digit
// repeats after ten words, which keeps every word five characters long; words(2) is "word0 word1 "
// with a trailing space.
std::string words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "word" + std::to_string(i % 10) + " ";
  return text;
}

// Whole-point line height of the body font, as the body rounds it.
double bodyLineHeight() {
  return std::ceil(TextMeasurer::defaultLineHeight(TextPostLayout::bodyFont()));
}

// A text no other test lays out, so cache state from earlier tests cannot
// answer for it.
std::string uniqueText(const std::string& what) {
  // The counter is a plain int without a lock, so call this before starting threads, as the
  // concurrent test does.
  static int counter = 0;
  return what + " #" + std::to_string(++counter) + " " +
         std::to_string(reinterpret_cast<std::uintptr_t>(&counter));
}

TEST(TextPostLayout, FixedValues) {
  EXPECT_EQ(TextPostLayout::authorFont(), (Font{"sans-serif", 12, 600}));
  EXPECT_EQ(TextPostLayout::bodyFont(), (Font{"sans-serif", 14, 400}));
  EXPECT_EQ(TextPostLayout::maximumBodyLines, 14);
  const double lineHeight = TextMeasurer::defaultLineHeight(TextPostLayout::bodyFont());
  // Any real 14-point font has a line between its size and twice it.
  EXPECT_GT(lineHeight, 14);
  EXPECT_LT(lineHeight, 28);
  EXPECT_LT(TextMeasurer::defaultLineHeight(TextPostLayout::authorFont()), lineHeight);
}

TEST(TextPostLayout, FramesFollowTheCardWidth) {
  // The expected numbers fit these rules: the body is the card width less 32, held between 1 and
  // 520; left is half the remaining width but at least 16; the author is 28 narrower than the body
  // but at least 1. For a card of 1000 that gives 520, (1000 - 520) / 2 = 240 and 492.
  struct Case {
    double width;
    double bodyWidth;
    double left;
    double authorWidth;
  };
  const Case cases[] = {
      {320, 288, 16, 260},    // margins of 16
      {1000, 520, 240, 492},  // body capped at 520 and centred
      {552, 520, 16, 492},    // exactly the cap
      {20, 1, 16, 1},         // the margin wins over centring
      {0, 1, 16, 1},
  };
  const std::string text = "Some post text that wraps over a few lines on narrow cards.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const TextPostLayout layout = TextPostLayout::make(text, c.width);
    // The author line ends at 16 + 17 = 33, and the body starts 8 points below it at 41, whatever
    // the card width.
    EXPECT_EQ(layout.authorFrame(), (Rect{c.left, 16, c.authorWidth, 17}));
    EXPECT_EQ(layout.bodyFrame().x, c.left);
    EXPECT_EQ(layout.bodyFrame().y, 41);
    EXPECT_EQ(layout.bodyFrame().width, c.bodyWidth);
    EXPECT_GE(layout.bodyFrame().height, bodyLineHeight() + 2);
    // A value equal to its own ceiling is a whole number, so this checks that the body height is
    // rounded to whole points.
    EXPECT_EQ(layout.bodyFrame().height, std::ceil(layout.bodyFrame().height));
    EXPECT_EQ(layout.height(), 41 + layout.bodyFrame().height + 16);
  }
}

TEST(TextPostLayout, EmptyTextIsOneLineHigh) {
  // Both texts are empty once trimmed, yet the card keeps room for one line, so its height does
  // not collapse.
  for (const char* text : {"", "   \n\n  "}) {
    SCOPED_TRACE(text);
    const TextPostLayout layout = TextPostLayout::make(text, 320);
    EXPECT_EQ(layout.body().text, "");
    EXPECT_EQ(layout.bodyFrame().height, bodyLineHeight() + 2);
    EXPECT_EQ(layout.height(), 41 + bodyLineHeight() + 2 + 16);
  }
}

TEST(TextPostLayout, BodyGrowsWithTextAndNarrowerCards) {
  // Going from one line to three adds two lines, so (three - one) / 2 is the height of one line,
  // and six - three must be three times that. The tolerances below leave room for each height
  // being rounded to whole points.
  const double one = TextPostLayout::measuredHeight(lines(1), 320);
  const double three = TextPostLayout::measuredHeight(lines(3), 320);
  const double six = TextPostLayout::measuredHeight(lines(6), 320);
  EXPECT_GT(three, one + 2 * bodyLineHeight() - 2);
  // Every line adds the same height: its own plus the 2-point spacing.
  EXPECT_NEAR(six - three, 3 * (three - one) / 2, 1.0);

  const std::string paragraph = words(40);
  EXPECT_GT(TextPostLayout::measuredHeight(paragraph, 320),
            TextPostLayout::measuredHeight(paragraph, 1000));
  // A word too long for the line still wraps.
  const std::string longWord(200, 'w');
  EXPECT_GT(TextPostLayout::measuredHeight(longWord, 320),
            TextPostLayout::measuredHeight("w", 320));
}

TEST(TextPostLayout, BodyIsCutAfterFourteenLines) {
  // Fourteen lines set the greatest height a body can reach. Thirteen lines must stay below it,
  // which shows that the limit does not take effect a line too early.
  const double fourteen = TextPostLayout::measuredHeight(lines(14), 320);
  EXPECT_LT(TextPostLayout::measuredHeight(lines(13), 320), fourteen);
  const std::vector<std::string> longer = {
      lines(15),
      lines(200),
      words(2000),                             // one paragraph of many lines
      lines(13) + "\n" + words(100),           // the 14th line wraps on
      lines(14) + "\nx",                       // the 14th line ends its paragraph
      std::string(8001, 'x'),                  // the display text's own cap
      lines(5) + "\n\n\n\n\n\n\n\n\n\n\n\nz",  // blank lines count
  };
  for (const std::string& text : longer) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_EQ(TextPostLayout::measuredHeight(text, 320), fourteen);
    // The height alone cannot tell a cut text from one of exactly fourteen lines, so the measurer
    // is asked for its line count and truncation flag. The text goes through displayText first,
    // because attributedBody styles its argument and the layout styles display text.
    const TextMeasurement measured = TextMeasurer::measure(
        TextPostLayout::attributedBody(PostTextPreview::displayText(text)), 284, 14);
    EXPECT_EQ(measured.lineCount, 14);
    EXPECT_TRUE(measured.truncated);
  }
  // The counterpart of the loop above: a text that fills the limit exactly loses nothing and must
  // not be reported as truncated.
  const TextMeasurement exact =
      TextMeasurer::measure(TextPostLayout::attributedBody(lines(14)), 284, 14);
  EXPECT_EQ(exact.lineCount, 14);
  EXPECT_FALSE(exact.truncated);
}

TEST(TextPostLayout, NarrowestCardStillLaysOut) {
  // One point wide: a character per line, still cut at 14 lines.
  EXPECT_EQ(TextPostLayout::measuredHeight("abcdefghijklmnopqrstuvwxyz", 20),
            TextPostLayout::measuredHeight(lines(14), 320));
  // Below the cut each further letter adds a line, so four letters stand higher than three.
  EXPECT_LT(TextPostLayout::measuredHeight("abc", 20), TextPostLayout::measuredHeight("abcd", 20));
}

TEST(TextPostLayout, BodyIsTheStyledDisplayText) {
  // The input covers several clean-up steps at once: outer blank space is trimmed, "\r\n" becomes
  // "\n", and the link in parentheses after the handle is dropped.
  const std::string text = "\n hello @alice (https://x.com/alice)\r\nbye \n";
  const TextPostLayout layout = TextPostLayout::make(text, 320);
  const StyledText& body = layout.body();
  EXPECT_EQ(body.text, "hello @alice\nbye");
  EXPECT_EQ(body.font, TextPostLayout::bodyFont());
  EXPECT_EQ(body.foregroundColor, (Color{0.16, 0.16, 0.16, 1}));
  EXPECT_EQ(body.paragraphStyle.lineSpacing, 2);
  EXPECT_EQ(body.paragraphStyle.paragraphSpacing, 0);
  EXPECT_EQ(body.paragraphStyle.lineBreakMode, LineBreakMode::byWordWrapping);
  EXPECT_EQ(body, TextPostLayout::attributedBody("hello @alice\nbye"));
}

TEST(TextPostLayout, ParagraphSpacingIsMeasured) {
  // Three paragraphs have two gaps between them, so a spacing of 5 adds 2 * 5 = 10 points. The
  // body style itself uses 0, which would not show whether the measurer counts the spacing.
  StyledText body = TextPostLayout::attributedBody("one\ntwo\nthree");
  const double without = TextMeasurer::measure(body, 300, 14).usedHeight;
  body.paragraphStyle.paragraphSpacing = 5;
  EXPECT_DOUBLE_EQ(TextMeasurer::measure(body, 300, 14).usedHeight, without + 10);
}

TEST(TextPostLayout, CacheKeyAndCost) {
  // The key is the width with a decimal part, a NUL byte and the text. The explicit length keeps
  // std::string from stopping at the NUL: 5 + 1 + 3 = 9. A sample text starting with an octal
  // digit would be swallowed by the "\0" escape.
  EXPECT_EQ(TextPostLayout::cacheKey(320, "abc"), std::string("320.0\0abc", 9));
  EXPECT_EQ(TextPostLayout::cacheKey(320.5, "abc"), std::string("320.5\0abc", 9));
  EXPECT_EQ(TextPostLayout::cacheKey(0.1, ""), std::string("0.1\0", 4));
  EXPECT_EQ(TextPostLayout::cacheKey(-2, "x"), std::string("-2.0\0x", 6));
  // The cost is 4 for each UTF-16 unit plus a fixed 256. UTF-8 bytes do not count: "é…" takes five
  // bytes but two units, so it costs 264.
  EXPECT_EQ(TextPostLayout::cacheCost(""), 256u);
  EXPECT_EQ(TextPostLayout::cacheCost("abc"), 4u * 3 + 256);
  EXPECT_EQ(TextPostLayout::cacheCost("é…"), 4u * 2 + 256);  // one unit each
  EXPECT_EQ(TextPostLayout::cacheCost("a😀"), 4u * 3 + 256);  // a surrogate pair
}

TEST(TextPostLayout, MakeReadsAndFillsTheSharedCache) {
  LayoutCache& cache = TextPostLayout::sharedCache();
  EXPECT_EQ(cache.countLimit(), 1200u);
  EXPECT_EQ(cache.totalCostLimit(), 12u * 1024 * 1024);

  const std::string text = uniqueText("cached post (https://example.com)");
  const std::string preview = PostTextPreview::displayText(text);
  const TextPostLayout first = TextPostLayout::make(text, 320);
  // The key is built from the display text, not the raw text, so the lookup needs the preview
  // computed above.
  const auto entry = cache.find(TextPostLayout::cacheKey(320, preview));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->value, first);
  EXPECT_EQ(TextPostLayout::make(text, 320), first);

  // Another width is another entry.
  const TextPostLayout wider = TextPostLayout::make(text, 320.5);
  EXPECT_NE(cache.find(TextPostLayout::cacheKey(320.5, preview)), nullptr);
  EXPECT_NE(cache.find(TextPostLayout::cacheKey(320, preview)), nullptr);
  EXPECT_EQ(wider.bodyFrame().width, 288.5);

  // What the cache holds under the key is what make answers.
  const TextPostLayout planted(Rect{1, 2, 3, 4}, Rect{5, 6, 7, 8}, 12345,
                               TextPostLayout::attributedBody(preview));
  // The planted frames and the height of 12345 do not come from laying out this text. Getting them
  // back proves that make answers from the cache, which the equal results above could not tell
  // from a fresh layout.
  cache.store(TextPostLayout::cacheKey(320, preview), std::make_shared<const CachedLayout>(planted),
              TextPostLayout::cacheCost(preview));
  EXPECT_EQ(TextPostLayout::make(text, 320), planted);
  EXPECT_EQ(TextPostLayout::make(text, 320.5), wider);
  // Raw texts with the same display text share the entry.
  EXPECT_EQ(TextPostLayout::make("\n" + text + "\r\n", 320), planted);
}

TEST(TextPostLayout, MeasuredHeightMatchesMakeAndLeavesTheCacheAlone) {
  LayoutCache& cache = TextPostLayout::sharedCache();
  const std::vector<std::string> texts = {"", "short", words(30), lines(20),
                                          "@alice (https://x.com/alice) " + words(12)};
  for (double width : {20.0, 200.0, 320.0, 333.25, 1000.0}) {
    for (const std::string& base : texts) {
      const std::string text = uniqueText(base);
      SCOPED_TRACE(text.substr(0, 40) + " at " + std::to_string(width));
      const std::string key = TextPostLayout::cacheKey(width, PostTextPreview::displayText(text));
      // The order matters: make stores its layout, so measuredHeight and the check for a missing
      // entry have to come first. A new text for each width and base keeps earlier rounds out of
      // the way.
      const double measured = TextPostLayout::measuredHeight(text, width);
      EXPECT_EQ(cache.find(key), nullptr);
      EXPECT_EQ(measured, TextPostLayout::make(text, width).height());
      EXPECT_NE(cache.find(key), nullptr);
    }
  }
}

TEST(TextPostLayout, ConcurrentMakeGivesTheSerialResults) {
  struct Job {
    std::string text;
    double width;
    TextPostLayout::Geometry expected;
  };
  std::vector<Job> jobs;
  const std::string base = uniqueText("concurrent");
  for (int i = 0; i < 24; ++i) {
    const std::string text = base + " " + std::to_string(i) + "\n" + words(i * 7) + lines(i % 17);
    const double width = 200 + 40 * (i % 5);
    const StyledText body = TextPostLayout::attributedBody(PostTextPreview::displayText(text));
    // The expected geometry is computed here without make, before any thread starts.
    jobs.push_back({text, width, TextPostLayout::geometry(body, width)});
  }
  constexpr int threadCount = 6;
  // Each thread writes only its own slot and the vector is not resized while they run, so the
  // counts need no lock. They are read after the joins.
  std::vector<int> mismatches(threadCount, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    // The index is captured by value because the loop changes it while earlier threads are still
    // running.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        // Each thread walks the jobs from a different start, so the same
        // layout is often made on two threads at once.
        for (std::size_t k = 0; k < jobs.size(); ++k) {
          // Thread 1 starts at job 4 and thread 5 at job 20; the remainder wraps each walk round
          // the 24 jobs.
          const Job& job = jobs[(k + static_cast<std::size_t>(t) * 4) % jobs.size()];
          const TextPostLayout layout = TextPostLayout::make(job.text, job.width);
          if (layout.height() != job.expected.height ||
              layout.bodyFrame() != job.expected.bodyFrame ||
              layout.authorFrame() != job.expected.authorFrame) {
            ++mismatches[static_cast<std::size_t>(t)];
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < threadCount; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << t;
}

}  // namespace
}  // namespace stowlet
