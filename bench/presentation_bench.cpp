// Post display text and text card layout. References measured in the same
// run: one pass of ICU's matcher with the annotation pattern over the same
// text (the floor under displayText), and a bare Pango layout of the same
// text at the same width (the floor under an uncached make).
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

#include "presentation/PostTextPreview.h"
#include "presentation/TextPostLayout.h"
#include "support/Graphemes.h"

namespace {

using namespace stowlet;

// A post of exactly 8000 characters with every kind of annotation, broken
// links and some non-ASCII text.
std::string longPost() {
  const std::string block =
      "Thread about layout @alice_dev (https://x.com/alice_dev) and #typography "
      "(https://x.com/hashtag/typography) with a link https://t.co/Ab12Cd "
      "(https://example.com/articles/2024/on-type) and https://\n  example.org/broken "
      "plus www.exam\nple.com/path\n… (https://example.com/path/full) — naïve café 日本語 "
      "@bob (https://example.com/bob)\r\n\r\n";
  std::string text;
  while (graphemeCount(text) < 8000) text += block;
  return graphemePrefix(text, 8000);
}

std::string shortPost() {
  return "Just shipped the new board layout @alice (https://x.com/alice) — cards now wrap "
         "their text properly and long links like https://t.co/xyz (https://example.com/"
         "a/very/long/path) are shortened. #release (https://x.com/hashtag/release)";
}

void BM_DisplayText(benchmark::State& state) {
  const std::string text = longPost();
  for (auto _ : state) benchmark::DoNotOptimize(PostTextPreview::displayText(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DisplayText);

// Reference: find every match of the annotation pattern once, nothing else.
void BM_IcuAnnotationScan(benchmark::State& state) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(longPost());
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(
          R"re((@[\p{L}\p{N}_]+|#[^\s()]+|(?:https?://|www\.)[^\s()]+(?:(?:\n[\p{L}\p{N}/?&=._%+~#-]+)*\n…)?)[ \t]*\((https?://[^\s)]+)\))re"),
      UREGEX_CASE_INSENSITIVE, parseError, status));
  for (auto _ : state) {
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    int matches = 0;
    while (matcher->find(status)) ++matches;
    benchmark::DoNotOptimize(matches);
  }
}
BENCHMARK(BM_IcuAnnotationScan);

// Texts of 8000 characters shaped to make a backtracking matcher rescan the
// rest of the text from every token start. Goal: each under 5 ms.
struct HostileShape {
  const char* name;
  std::string head, piece, tail;
};

const HostileShape hostileShapes[] = {
    {"www. runs", "(https://x.com/a)\n", "www.", ""},
    {"glued #a", "(https://x.com/a)\n", "#a", ""},
    {"run-on lines", "(https://x.com/a)\n", "www.a\n", ""},
    {"open addresses", "", "#a(http://a", ""},
    {"# run then annotation", "", "#", "\n(https://x.com/a)"},
    {"www. run with annotation", "", "www.", " (https://example.com)"},
    {"broken schemes", "", "http://\n ", ""},
};

void BM_DisplayTextHostile(benchmark::State& state) {
  const HostileShape& shape = hostileShapes[state.range(0)];
  std::string text = shape.head;
  while (text.size() + shape.piece.size() + shape.tail.size() <= 8000) text += shape.piece;
  text += shape.tail;
  state.SetLabel(shape.name);
  for (auto _ : state) benchmark::DoNotOptimize(PostTextPreview::displayText(text));
}
BENCHMARK(BM_DisplayTextHostile)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// 8000 characters of plain text: its own display text, so a cached layout is
// found without computing it.
std::string plainPost() {
  std::string text;
  while (text.size() < 8000) text += "Plain words of a long post, naïve café, no links at all. ";
  return graphemePrefix(text, 7999) + ".";
}

void BM_MakeCached(benchmark::State& state) {
  const std::string text = state.range(0) == 0   ? shortPost()
                           : state.range(0) == 1 ? longPost()
                                                 : plainPost();
  TextPostLayout::make(text, 320);
  for (auto _ : state) benchmark::DoNotOptimize(TextPostLayout::make(text, 320));
}
BENCHMARK(BM_MakeCached)->Arg(0)->Arg(1)->Arg(2)->ArgName("long");

// Every iteration a width not seen before, so every make lays out afresh (and
// the shared cache evicts once full).
void BM_MakeUncached(benchmark::State& state) {
  const std::string text = state.range(0) == 0 ? shortPost() : longPost();
  static double nudge = 0;
  for (auto _ : state) {
    nudge += 1.0 / 1024;
    benchmark::DoNotOptimize(TextPostLayout::make(text, 320 + nudge));
  }
}
BENCHMARK(BM_MakeUncached)->Arg(0)->Arg(1)->ArgName("long")->Unit(benchmark::kMicrosecond);

// Reference: one Pango layout of the display text, wrapped at the same width,
// without the line limit, the ellipsis or the display text itself.
void BM_PangoLayoutOnly(benchmark::State& state) {
  const std::string text =
      PostTextPreview::displayText(state.range(0) == 0 ? shortPost() : longPost());
  PangoFontMap* fontMap = pango_cairo_font_map_new();
  PangoContext* context = pango_font_map_create_context(fontMap);
  pango_cairo_context_set_resolution(context, 72);
  PangoFontDescription* font = pango_font_description_from_string("sans-serif 14");
  for (auto _ : state) {
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_spacing(layout, 2 * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(layout, 284 * PANGO_SCALE);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    benchmark::DoNotOptimize(logical.height);
    g_object_unref(layout);
  }
  pango_font_description_free(font);
  g_object_unref(context);
  g_object_unref(fontMap);
}
BENCHMARK(BM_PangoLayoutOnly)->Arg(0)->Arg(1)->ArgName("long")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
