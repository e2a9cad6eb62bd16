// Colours of pictures as the library compares them: sRGB values, their CIE
// L*a*b* coordinates (where distance follows what eyes see), the named
// palette that `--colour red` and the board's swatches offer, and the text a
// person types for a colour ("red", "#c0392b"). Plain values and functions;
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace stowlet {

struct LabColour {
  double l = 0;
  double a = 0;
  double b = 0;
};

// 0xRRGGBB to L*a*b* (D65 white).
LabColour labOf(std::uint32_t rgb);
// Euclidean distance in L*a*b* (CIE76 delta E).
double colourDistance(const LabColour& x, const LabColour& y);

struct NamedColour {
  std::string_view name;  // lower case, as typed
  std::uint32_t rgb;      // the swatch shown for it
};

// The palette in the order the board shows its swatches.
std::span<const NamedColour> colourPalette();
// The palette's name for `rgb`: the name of the hue band it falls in, or
// black, grey, white, brown or beige.
std::string_view nearestColourName(std::uint32_t rgb);

// A colour asked for: a palette name (matched by the name each picture's
// colours were given) or an sRGB value (matched by distance).
struct ColourQuery {
  std::optional<std::string> name;
  std::optional<std::uint32_t> rgb;
};
// "red", "Red", "#c0392b", "c0392b" or "#c39"; nullopt for anything else.
std::optional<ColourQuery> colourQueryFrom(std::string_view text);
// "red, orange, ... or #rrggbb", for messages.
std::string colourChoices();

// How close a picture's colour must be to an asked sRGB value: about the
// difference between neighbouring shades of one named colour.
inline constexpr double kColourMatchDistance = 20.0;

// "#rrggbb".
std::string colourHex(std::uint32_t rgb);

}  // namespace stowlet
