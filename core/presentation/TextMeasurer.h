// Measures styled text laid out with Pango in a container of a given width,
// with a line limit and an ellipsis at the end of the last line when the text
// needs more lines. Every thread lays out with its own Pango font map and
// context, so any thread may call it.
#pragma once

#include "presentation/StyledText.h"

namespace stowlet {

struct TextMeasurement {
  double usedHeight = 0;   // points from the top of the first line to the bottom of the last
  int lineCount = 0;       // lines shown
  bool truncated = false;  // the text needed more lines; the last shown line ends in "…"
};

class TextMeasurer {
 public:
  TextMeasurer() = delete;

  // Lays out `text` wrapped to `containerWidth` points (no padding at the
  // line ends), showing at most `maximumLines` lines (no limit when 0 or less).
  static TextMeasurement measure(const StyledText& text, double containerWidth, int maximumLines);

  // The height of one line of `font` (ascent, descent and line gap), in points.
  static double defaultLineHeight(const Font& font);
};

}  // namespace stowlet
