#include "presentation/TextPostLayout.h"

#include <algorithm>
#include <cmath>

#include "presentation/LayoutCache.h"
#include "presentation/PostTextPreview.h"
#include "presentation/TextMeasurer.h"
#include "support/NumberText.h"

namespace stowlet {
namespace {

constexpr double margin = 16;
constexpr double maximumBodyWidth = 520;
constexpr double authorHeight = 17;
constexpr double authorToBody = 8;

// The decimal text of a width as the cache key writes it: shortest round
// trip, with ".0" after whole numbers.
std::string widthText(double width) {
  std::string text = numberText(width);
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

TextPostLayout::TextPostLayout(Rect authorFrame, Rect bodyFrame, double height, StyledText body)
    : authorFrame_(authorFrame), bodyFrame_(bodyFrame), height_(height), body_(std::move(body)) {}

Font TextPostLayout::authorFont() {
  return Font{"sans-serif", 12, 600};
}

Font TextPostLayout::bodyFont() {
  return Font{"sans-serif", 14, 400};
}

StyledText TextPostLayout::attributedBody(std::string preview) {
  return StyledText{std::move(preview), bodyFont(), Color::grey(0.16),
                    ParagraphStyle{2, 0, LineBreakMode::byWordWrapping}};
}

TextPostLayout::Geometry TextPostLayout::geometry(const StyledText& body, double width) {
  // Written so that a width that is not a number still gives finite frames.
  double bodyWidth = width - 2 * margin;
  if (!(bodyWidth <= maximumBodyWidth)) bodyWidth = maximumBodyWidth;
  if (!(bodyWidth >= 1)) bodyWidth = 1;
  const double containerWidth = std::max(bodyWidth - 4, 1.0);
  const TextMeasurement measured = TextMeasurer::measure(body, containerWidth, maximumBodyLines);

  double x = (width - bodyWidth) * 0.5;
  if (!(x >= margin)) x = margin;
  const double lineHeight = std::ceil(TextMeasurer::defaultLineHeight(body.font));
  const double bodyHeight = std::max(lineHeight, std::ceil(measured.usedHeight)) + 2;
  const double bodyTop = margin + authorHeight + authorToBody;

  Geometry geometry;
  geometry.authorFrame = Rect{x, margin, std::max(bodyWidth - 28, 1.0), authorHeight};
  geometry.bodyFrame = Rect{x, bodyTop, bodyWidth, bodyHeight};
  geometry.height = geometry.bodyFrame.maxY() + margin;
  return geometry;
}

std::string TextPostLayout::cacheKey(double width, std::string_view preview) {
  std::string key = widthText(width);
  key.push_back('\0');
  key.append(preview);
  return key;
}

std::size_t TextPostLayout::cacheCost(std::string_view preview) {
  // UTF-16 code units: one per code point, two above U+FFFF.
  std::size_t units = 0;
  for (unsigned char byte : preview) {
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return 4 * units + 256;
}

LayoutCache& TextPostLayout::sharedCache() {
  static LayoutCache cache(cacheCountLimit, cacheTotalCostLimit);
  return cache;
}

TextPostLayout TextPostLayout::make(std::string_view text, double width) {
  // Most posts are their own display text: their key is known, and a cached
  // layout found, without computing it.
  std::string preview = PostTextPreview::isOwnDisplayText(text)
                            ? std::string(text)
                            : PostTextPreview::displayText(text);
  std::string key = cacheKey(width, preview);
  if (auto cached = sharedCache().find(key)) return cached->value;

  const std::size_t cost = cacheCost(preview);
  StyledText body = attributedBody(std::move(preview));
  const Geometry frames = geometry(body, width);
  auto entry = std::make_shared<const CachedLayout>(
      TextPostLayout(frames.authorFrame, frames.bodyFrame, frames.height, std::move(body)));
  // Two threads may get here for one key; the later store wins with an equal
  // value.
  sharedCache().store(std::move(key), entry, cost);
  return entry->value;
}

double TextPostLayout::measuredHeight(std::string_view text, double width) {
  return geometry(attributedBody(PostTextPreview::displayText(text)), width).height;
}

}  // namespace stowlet
