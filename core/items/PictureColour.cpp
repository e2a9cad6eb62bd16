/*
 * Handles colours in two separate ways. Distances compare the results of labOf, which undoes the
 * sRGB curve, converts to XYZ and bends that into L*a*b*; names come from nearestColourName, which
 * tests hue, saturation and value in a fixed order. The palette supplies the names that
 * colourQueryFrom accepts and colourChoices lists, but its swatch values play no part in naming,
 * so a renamed entry must be renamed in nearestColourName too.
 */
#include "items/PictureColour.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "support/Text.h"

namespace stowlet {
namespace {

// Swatches chosen so that each sits near the middle of what people call by
// its name.
constexpr std::array<NamedColour, 13> kPalette = {{
    {"red", 0xD0312D},
    {"orange", 0xF08A24},
    {"yellow", 0xF4D03F},
    {"green", 0x3FA34D},
    {"teal", 0x1A9E9A},
    {"blue", 0x2E6FD8},
    {"purple", 0x7D4CB8},
    {"pink", 0xF07AB0},
    {"brown", 0x7B4A2A},
    {"beige", 0xE3D3B0},
    {"white", 0xF7F7F5},
    {"grey", 0x8C8C8C},
    {"black", 0x1A1A1A},
}};

double linear(double channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The two branches meet at 216/24389, where both give 6/29, so the curve has no jump; the straight
// part avoids the cube root's steep start near black.
double labCurve(double t) {
  constexpr double kEpsilon = 216.0 / 24389.0;
  constexpr double kKappa = 24389.0 / 27.0;
  return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

LabColour labOf(std::uint32_t rgb) {
  const double r = linear((rgb >> 16) & 0xFF);
  const double g = linear((rgb >> 8) & 0xFF);
  const double b = linear(rgb & 0xFF);
  // sRGB primaries to XYZ, relative to the D65 white.
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  // These weights add up to 1, so white already has a y of 1 and needs no division.
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  const double fx = labCurve(x);
  const double fy = labCurve(y);
  const double fz = labCurve(z);
  return LabColour{116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double colourDistance(const LabColour& x, const LabColour& y) {
  return std::sqrt((x.l - y.l) * (x.l - y.l) + (x.a - y.a) * (x.a - y.a) +
                   (x.b - y.b) * (x.b - y.b));
}

std::span<const NamedColour> colourPalette() {
  return kPalette;
}

// By hue, saturation and value rather than by distance to the swatches:
// distances in L*a*b* put saturated blues nearer purple than blue, and the
// names people give colours follow hue bands.
std::string_view nearestColourName(std::uint32_t rgb) {
  const double r = ((rgb >> 16) & 0xFF) / 255.0;
  const double g = ((rgb >> 8) & 0xFF) / 255.0;
  const double b = (rgb & 0xFF) / 255.0;
  const double high = std::max({r, g, b});
  const double low = std::min({r, g, b});
  const double value = high;
  // Pure black has a high of 0; the test avoids dividing by it.
  const double saturation = high > 0 ? (high - low) / high : 0;
  double hue = 0;
  if (high > low) {
    const double span = high - low;
    // Adding 6 keeps the hue from going negative when blue exceeds green: 0xFF0080 gives (0 - 128)
    // / 255 + 6, about 5.5, hence 330 degrees.
    if (high == r)
      hue = 60.0 * std::fmod((g - b) / span + 6.0, 6.0);
    else if (high == g)
      hue = 60.0 * ((b - r) / span + 2.0);
    else
      hue = 60.0 * ((r - g) / span + 4.0);
  }
  // Dark colours leave first, because tiny channel differences swing their hue and saturation
  // widely.
  if (value < 0.2) return "black";
  // Must come before the grey and orange tests: 0xE3D3B0 has hue 41, saturation 0.22 and value
  // 0.89, and would otherwise be named orange.
  if (hue >= 15 && hue < 65 && saturation >= 0.08 && saturation < 0.35 && value > 0.75) {
    return "beige";
  }
  if (saturation < 0.15) return value > 0.85 ? "white" : "grey";
  if (hue < 15 || hue >= 340) return saturation < 0.5 && value > 0.7 ? "pink" : "red";
  if (hue < 45) return value < 0.6 ? "brown" : "orange";
  if (hue < 70) return "yellow";
  if (hue < 165) return "green";
  if (hue < 190) return "teal";
  if (hue < 260) return "blue";
  if (hue < 300) return "purple";
  return value < 0.6 ? "purple" : "pink";
}

std::optional<ColourQuery> colourQueryFrom(std::string_view text) {
  const std::string lowered = asciiLowercased(text);
  if (lowered == "gray") return ColourQuery{"grey", std::nullopt};
  for (const NamedColour& colour : kPalette) {
    if (lowered == colour.name) return ColourQuery{std::string(colour.name), std::nullopt};
  }
  std::string_view digits = text;
  if (digits.starts_with('#')) digits.remove_prefix(1);
  if (digits.size() != 6 && digits.size() != 3) return std::nullopt;
  std::uint32_t rgb = 0;
  for (const char c : digits) {
    // A digit times 17 is that digit written twice in hex: 0xC * 17 is 204, or 0xCC, so one short
    // digit fills a whole channel.
    const int value = hexDigit(c);
    if (value < 0) return std::nullopt;
    // "#c39" is "#cc3399".
    rgb = digits.size() == 3 ? (rgb << 8) | static_cast<std::uint32_t>(value * 17)
                             : (rgb << 4) | static_cast<std::uint32_t>(value);
  }
  return ColourQuery{std::nullopt, rgb};
}

std::string colourChoices() {
  std::string text;
  for (const NamedColour& colour : kPalette) {
    text += colour.name;
    text += ", ";
  }
  return text + "or #rrggbb";
}

std::string colourHex(std::uint32_t rgb) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text = "#";
  // Starts at the highest of the six digits; bits above the lowest 24 are ignored.
  for (int shift = 20; shift >= 0; shift -= 4) text += kDigits[(rgb >> shift) & 0xF];
  return text;
}

}  // namespace stowlet
