// The frames, height and styled body of a text-only card on the board, for a
// post's text and a card width. Layouts are immutable values; finished ones
// are kept in one process-wide cache that any thread may use.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "presentation/Rect.h"
#include "presentation/StyledText.h"

namespace stowlet {

class LayoutCache;

class TextPostLayout {
 public:
  // Where the author line and the body go, and the card height for them.
  struct Geometry {
    Rect authorFrame;
    Rect bodyFrame;
    double height = 0;

    bool operator==(const Geometry&) const = default;
  };

  TextPostLayout(Rect authorFrame, Rect bodyFrame, double height, StyledText body);

  const Rect& authorFrame() const { return authorFrame_; }
  const Rect& bodyFrame() const { return bodyFrame_; }
  double height() const { return height_; }
  const StyledText& body() const { return body_; }

  bool operator==(const TextPostLayout&) const = default;

  static constexpr int maximumBodyLines = 14;
  static constexpr std::size_t cacheCountLimit = 1200;
  static constexpr std::size_t cacheTotalCostLimit = 12 * 1024 * 1024;

  // The system sans-serif font: 12-point semibold for the author line,
  // 14-point regular for the body.
  static Font authorFont();
  static Font bodyFont();

  // The layout of the display text of `text` in a card `width` points wide,
  // from the shared cache when it holds one.
  static TextPostLayout make(std::string_view text, double width);
  // The card height, computed afresh; the cache is neither read nor written.
  static double measuredHeight(std::string_view text, double width);

  // The body as drawn: the display text `preview` with the body font, colour
  // and paragraph style.
  static StyledText attributedBody(std::string preview);
  // The frames and height for `body` in a card `width` points wide.
  static Geometry geometry(const StyledText& body, double width);

  // The cache key of a display text at a width: the width's shortest decimal
  // text (whole numbers end in ".0"), NUL, the display text.
  static std::string cacheKey(double width, std::string_view preview);
  // What an entry for `preview` costs the cache.
  static std::size_t cacheCost(std::string_view preview);
  static LayoutCache& sharedCache();

 private:
  Rect authorFrame_;
  Rect bodyFrame_;
  double height_;
  StyledText body_;
};

// The cache's entry: one finished layout, shared by every reader.
class CachedLayout {
 public:
  explicit CachedLayout(TextPostLayout value) : value(std::move(value)) {}
  const TextPostLayout value;
};

}  // namespace stowlet
