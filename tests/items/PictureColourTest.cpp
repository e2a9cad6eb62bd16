// Colour names and the colour text a person types.
#include <gtest/gtest.h>

#include "items/PictureColour.h"

namespace stowlet {
namespace {

TEST(PictureColourTest, ColoursTakeTheNamesPeopleGiveThem) {
  const std::vector<std::pair<std::uint32_t, std::string_view>> cases = {
      {0xFF0000, "red"},    {0xC0392B, "red"},   {0x8B0000, "red"},   {0xFF8C00, "orange"},
      {0xFFD700, "yellow"}, {0x00FF00, "green"}, {0x228B22, "green"}, {0x008080, "teal"},
      {0x0000FF, "blue"},   {0x230BE7, "blue"},  {0x87CEEB, "blue"},  {0x800080, "purple"},
      {0x7D4CB8, "purple"}, {0xFF69B4, "pink"},  {0xFFC0CB, "pink"},  {0x8B4513, "brown"},
      {0xF5F5DC, "beige"},  {0xFFFFFF, "white"}, {0x808080, "grey"},  {0x000000, "black"},
      {0x101820, "black"},
  };
  // Adds the hex form to a failure message, since the value itself would print as a decimal
  // number.
  for (const auto& [rgb, name] : cases) EXPECT_EQ(nearestColourName(rgb), name) << colourHex(rgb);
  // Every swatch carries its own name.
  for (const NamedColour& colour : colourPalette()) {
    EXPECT_EQ(nearestColourName(colour.rgb), colour.name);
  }
}

// Names are matched without regard to case, and "gray" is taken as "grey". The # is optional
// before six digits.
TEST(PictureColourTest, ColourTextIsANameOrAHexValue) {
  EXPECT_EQ(colourQueryFrom("Red")->name, "red");
  EXPECT_EQ(colourQueryFrom("gray")->name, "grey");
  EXPECT_EQ(colourQueryFrom("#c0392b")->rgb, 0xC0392Bu);
  EXPECT_EQ(colourQueryFrom("C0392B")->rgb, 0xC0392Bu);
  // In the short form each digit is doubled: c, 3, 9 become cc, 33, 99.
  EXPECT_EQ(colourQueryFrom("#c39")->rgb, 0xCC3399u);
  // Covers a name that merely begins with a known one, five and seven digits, and letters outside
  // the hex range. Each must give no result instead of a guess.
  for (const char* bad : {"", "#", "reddish", "#c0392", "#c0392bb", "#gg0000", "#12345z"}) {
    EXPECT_FALSE(colourQueryFrom(bad)) << bad;
  }
  // The leading zero must be kept, or the text would be a digit short.
  EXPECT_EQ(colourHex(0x0A0B0C), "#0a0b0c");
}

TEST(PictureColourTest, DistancesFollowWhatEyesSee) {
  // Two shades of one red are nearer than red and orange, which are nearer
  // than red and blue.
  const double shades = colourDistance(labOf(0xC0392B), labOf(0xD0312D));
  const double neighbours = colourDistance(labOf(0xD0312D), labOf(0xF08A24));
  const double apart = colourDistance(labOf(0xD0312D), labOf(0x2E6FD8));
  // The match limit has to lie between these two distances, so that a search for one red finds the
  // other red but not the orange.
  EXPECT_LT(shades, kColourMatchDistance);
  EXPECT_GT(neighbours, kColourMatchDistance);
  EXPECT_GT(apart, neighbours);
  EXPECT_NEAR(labOf(0xFFFFFF).l, 100.0, 0.01);
  EXPECT_NEAR(labOf(0x000000).l, 0.0, 0.01);
}

}  // namespace
}  // namespace stowlet
