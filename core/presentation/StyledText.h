// Text with the attributes needed to draw it: font, colour and paragraph
// style. Plain values; fonts are named as fontconfig patterns ("sans-serif")
// so any Pango or fontconfig based renderer resolves them the same way.
#pragma once

#include <string>

namespace stowlet {

struct Font {
  std::string family;  // a fontconfig family or alias, e.g. "sans-serif"
  double pointSize = 0;
  int weight = 400;  // OpenType weight: 400 regular, 600 semibold

  bool operator==(const Font&) const = default;
};

struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  static Color grey(double white, double alpha = 1) { return {white, white, white, alpha}; }

  bool operator==(const Color&) const = default;
};

enum class LineBreakMode {
  byWordWrapping,  // at word boundaries; a word wider than the line breaks between characters
};

struct ParagraphStyle {
  double lineSpacing = 0;       // points added between lines
  double paragraphSpacing = 0;  // points added after each paragraph
  LineBreakMode lineBreakMode = LineBreakMode::byWordWrapping;

  bool operator==(const ParagraphStyle&) const = default;
};

// One run of attributes over the whole of `text` (UTF-8).
struct StyledText {
  std::string text;
  Font font;
  Color foregroundColor;
  ParagraphStyle paragraphStyle;

  bool operator==(const StyledText&) const = default;
};

}  // namespace stowlet
