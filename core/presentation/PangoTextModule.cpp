#include "presentation/TextModule.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/GLibHandles.h"

namespace stowlet {
namespace {

struct FontDescriptionFree {
  void operator()(PangoFontDescription* description) const {
    pango_font_description_free(description);
  }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

struct FontMetricsUnref {
  void operator()(PangoFontMetrics* metrics) const { pango_font_metrics_unref(metrics); }
};

struct IterFree {
  void operator()(PangoLayoutIter* iter) const { pango_layout_iter_free(iter); }
};

// Pango font maps and contexts must not be shared between threads, so each
// thread that lays out text gets its own pair, released when it ends. The
// font configuration behind them (fontconfig) is shared and thread-safe.
struct PangoEnvironment {
  GObjectPtr<PangoFontMap> fontMap;
  GObjectPtr<PangoContext> context;

  PangoEnvironment() : fontMap(pango_cairo_font_map_new()) {
    context.reset(pango_font_map_create_context(fontMap.get()));
    // 72 dots per inch makes one point one layout unit. Unhinted metrics and
    // unrounded positions keep sizes fractional and independent of a screen.
    pango_cairo_context_set_resolution(context.get(), 72.0);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context.get(), options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context.get(), FALSE);
  }
};

PangoContext* threadContext() {
  thread_local PangoEnvironment environment;
  return environment.context.get();
}

FontDescriptionPtr fontDescription(const Font& font) {
  FontDescriptionPtr description(pango_font_description_new());
  pango_font_description_set_family(description.get(), font.family.c_str());
  pango_font_description_set_weight(description.get(),
                                    static_cast<PangoWeight>(std::clamp(font.weight, 100, 1000)));
  pango_font_description_set_size(
      description.get(),
      static_cast<int>(std::lround(std::clamp(font.pointSize, 0.0, 10000.0) * PANGO_SCALE)));
  return description;
}

int pangoUnits(double points) {
  return static_cast<int>(std::lround(std::clamp(points, 0.0, 1.0e6) * PANGO_SCALE));
}

double points(int units) {
  return static_cast<double>(units) / PANGO_SCALE;
}

// Pango needs valid UTF-8 without NUL characters.
std::string layoutText(std::string_view text) {
  std::string cleaned(text);
  cleaned.erase(std::remove(cleaned.begin(), cleaned.end(), '\0'), cleaned.end());
  if (!g_utf8_validate(cleaned.data(), static_cast<gssize>(cleaned.size()), nullptr)) {
    GCharPtr valid(g_utf8_make_valid(cleaned.data(), static_cast<gssize>(cleaned.size())));
    cleaned.assign(valid.get());
  }
  return cleaned;
}

bool isParagraphSeparator(std::string_view text, std::size_t at, std::size_t* length) {
  if (text[at] == '\n' || text[at] == '\r') {
    *length = 1;
    return true;
  }
  if (text.substr(at, 3) == "\u2029") {
    *length = 3;
    return true;
  }
  return false;
}

// `text` as one paragraph: the separators Pango breaks paragraphs at become
// spaces.
std::string oneParagraph(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 0;
    if (isParagraphSeparator(text, i, &length)) {
      out.push_back(' ');
      i += length;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

std::string withoutTrailingSeparators(std::string_view text) {
  while (!text.empty()) {
    if (text.back() == '\n' || text.back() == '\r') {
      text.remove_suffix(1);
    } else if (text.size() >= 3 && (text.substr(text.size() - 3) == "\u2029" ||
                                    text.substr(text.size() - 3) == "\u2028")) {
      text.remove_suffix(3);
    } else {
      break;
    }
  }
  return std::string(text);
}

GObjectPtr<PangoLayout> makeLayout(const StyledText& styled, PangoFontDescription* description,
                                   double containerWidth, const std::string& text, bool ellipsize) {
  GObjectPtr<PangoLayout> layout(pango_layout_new(threadContext()));
  pango_layout_set_font_description(layout.get(), description);
  pango_layout_set_spacing(layout.get(), pangoUnits(styled.paragraphStyle.lineSpacing));
  // Word wrapping that still breaks a word too long for a line.
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  pango_layout_set_width(layout.get(), std::max(pangoUnits(containerWidth), 1));
  // With the default height, an ellipsizing layout keeps each paragraph to
  // one line.
  if (ellipsize) pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  return layout;
}

double logicalHeight(PangoLayout* layout) {
  PangoRectangle logical{};
  pango_layout_get_extents(layout, nullptr, &logical);
  return points(logical.height);
}

}  // namespace

TextMeasurement measureWithPango(const StyledText& styled, double containerWidth,
                                 int maximumLines) {
  const std::string text = layoutText(styled.text);
  const FontDescriptionPtr description = fontDescription(styled.font);
  const double paragraphSpacing = styled.paragraphStyle.paragraphSpacing;

  GObjectPtr<PangoLayout> full = makeLayout(styled, description.get(), containerWidth, text, false);
  const int lines = pango_layout_get_line_count(full.get());
  // The first lines up to one past the limit: where they start in the text
  // and whether they begin a paragraph.
  struct LineStart {
    std::size_t index;
    bool paragraphStart;
  };
  std::vector<LineStart> starts;
  for (GSList* item = pango_layout_get_lines_readonly(full.get()); item != nullptr;
       item = item->next) {
    if (maximumLines > 0 && starts.size() > static_cast<std::size_t>(maximumLines)) break;
    const auto* line = static_cast<const PangoLayoutLine*>(item->data);
    starts.push_back({static_cast<std::size_t>(line->start_index), line->is_paragraph_start != 0});
  }
  // Pango has no paragraph spacing of its own: it is added after every shown
  // line that ends a paragraph, except the last line shown.
  auto paragraphBreaksBefore = [&](int shown) {
    int breaks = 0;
    for (int i = 1; i < shown && i < static_cast<int>(starts.size()); ++i) {
      if (starts[static_cast<std::size_t>(i)].paragraphStart) ++breaks;
    }
    return breaks;
  };

  TextMeasurement measurement;
  if (maximumLines <= 0 || lines <= maximumLines) {
    measurement.lineCount = lines;
    measurement.usedHeight =
        logicalHeight(full.get()) + paragraphSpacing * paragraphBreaksBefore(lines);
    return measurement;
  }

  // Pango limits lines per paragraph, not per text, so the cut is made here:
  // the lines before the last one stay as laid out, and the last one holds
  // the rest of the text as one paragraph, ellipsized at its end.
  double top = 0;
  {
    std::unique_ptr<PangoLayoutIter, IterFree> iter(pango_layout_get_iter(full.get()));
    for (int i = 0; i < maximumLines - 1; ++i) {
      PangoRectangle logical{};
      pango_layout_iter_get_line_extents(iter.get(), nullptr, &logical);
      top = points(logical.y + logical.height) + points(pango_layout_get_spacing(full.get()));
      pango_layout_iter_next_line(iter.get());
    }
  }
  const std::size_t lastStart = starts[static_cast<std::size_t>(maximumLines - 1)].index;
  const std::size_t nextStart = starts[static_cast<std::size_t>(maximumLines)].index;

  GObjectPtr<PangoLayout> last =
      makeLayout(styled, description.get(), containerWidth,
                 oneParagraph(std::string_view(text).substr(lastStart)), true);
  if (!pango_layout_is_ellipsized(last.get())) {
    // The rest fits on the line (the cut falls at a paragraph end): the
    // ellipsis still marks that text follows.
    const std::string line =
        withoutTrailingSeparators(std::string_view(text).substr(lastStart, nextStart - lastStart)) +
        "…";
    last = makeLayout(styled, description.get(), containerWidth, line, true);
  }
  measurement.lineCount = maximumLines;
  measurement.truncated = true;
  measurement.usedHeight =
      top + logicalHeight(last.get()) + paragraphSpacing * paragraphBreaksBefore(maximumLines);
  return measurement;
}

double lineHeightWithPango(const Font& font) {
  const FontDescriptionPtr description = fontDescription(font);
  std::unique_ptr<PangoFontMetrics, FontMetricsUnref> metrics(
      pango_context_get_metrics(threadContext(), description.get(), nullptr));
  int height = pango_font_metrics_get_height(metrics.get());
  if (height <= 0) {
    height = pango_font_metrics_get_ascent(metrics.get()) +
             pango_font_metrics_get_descent(metrics.get());
  }
  return points(height);
}

}  // namespace stowlet

extern "C" STOWLET_MODULE_ENTRY const stowlet::TextModule* stowlet_text_module() {
  static const stowlet::TextModule module{&stowlet::measureWithPango,
                                          &stowlet::lineHeightWithPango};
  return &module;
}
