// The perceptual hash and the dominant colours on pictures made here: copies
// that sites make of one picture stay within the duplicate distance, other
// pictures stay far beyond it; colours come out with the shares drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "items/PictureColour.h"
#include "library/DuplicateGroups.h"
#include "media/ThumbnailFingerprint.h"
#include "support/PictureFixtures.h"
#include "support/TempDir.h"

namespace stowlet {
namespace {

// Throws instead of returning an empty result, so a fixture that gives no fingerprint stops the
// test and names the file, rather than feeding a meaningless distance into the comparison.
std::uint64_t hashOf(const std::filesystem::path& file) {
  const auto fingerprint = fingerprintThumbnail(file);
  if (!fingerprint) throw std::runtime_error("no fingerprint for " + file.string());
  return fingerprint->hash;
}

TEST(PerceptualHashTest, CopiesOfAPictureStayNearAndOtherPicturesFar) {
  test::TempDir dir;
  struct Copy {
    const char* name;
    test::PictureCopy copy;
    int most;  // bits it may differ from the original
  };
  // The bounds widen with the damage: resaving at quality 92 may move 3 bits, quality 25 may move
  // 6. The copy that is cut, shrunk and re-encoded at once may use the whole default duplicate
  // distance.
  const std::vector<Copy> copies = {
      {"same pixels as JPEG", {1.0, 0.0, 92}, 3},
      {"half size", {0.5, 0.0, 0}, 3},
      {"a fifth, as a phone preview", {0.2, 0.0, 85}, 6},
      {"recompressed hard", {1.0, 0.0, 25}, 6},
      {"3% cut off each side", {1.0, 0.03, 0}, 8},
      {"3% cut off, shrunk and re-encoded", {0.6, 0.03, 70}, kDefaultDuplicateDistance},
  };
  std::vector<std::uint64_t> originals;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const auto original = dir / ("scene" + std::to_string(seed) + ".png");
    test::writePhotoScene(original, seed);
    const std::uint64_t hash = hashOf(original);
    originals.push_back(hash);
    for (const Copy& copy : copies) {
      // A quality above 0 asks for a JPEG and 0 for a PNG, and the extension follows it. The seed
      // in the name keeps the copies of different scenes from overwriting one another.
      const auto file = dir / ("copy" + std::to_string(seed) + copy.name +
                               (copy.copy.quality > 0 ? ".jpg" : ".png"));
      test::writePictureCopy(original, file, copy.copy);
      EXPECT_LE(hashDistance(hash, hashOf(file)), copy.most) << copy.name << " of scene " << seed;
    }
  }
  for (std::size_t i = 0; i < originals.size(); ++i) {
    for (std::size_t j = i + 1; j < originals.size(); ++j) {
      // Six scenes make 15 pairs. Since the distance counts differing bits, a gap of more than
      // twice the default distance means that no single hash can lie within that distance of both
      // scenes.
      EXPECT_GT(hashDistance(originals[i], originals[j]), 2 * kDefaultDuplicateDistance)
          << "scenes " << i + 1 << " and " << j + 1;
    }
  }
}

TEST(PerceptualHashTest, AMirroredPictureIsAnotherPicture) {
  // The hash is meant for copies, not for edits that change what is where.
  test::TempDir dir;
  test::writePhotoScene(dir / "scene.png", 11);
  // Both pictures hold the same two colours in equal shares and differ in their order alone, so a
  // hash that ignored position would give them the same value and fail here.
  test::writeColourBands(dir / "left.png", {{{200, 30, 30}, 0.5}, {{30, 30, 200}, 0.5}});
  test::writeColourBands(dir / "right.png", {{{30, 30, 200}, 0.5}, {{200, 30, 30}, 0.5}});
  EXPECT_GT(hashDistance(hashOf(dir / "left.png"), hashOf(dir / "right.png")),
            kDefaultDuplicateDistance);
}

TEST(PerceptualHashTest, AFileThatIsNoPictureHasNoFingerprint) {
  test::TempDir dir;
  // The name promises a JPEG but the 3000 bytes hold no picture; the second path is never written.
  // Both must come back empty, as an exception from either call would fail the test.
  test::writeFile(dir / "noise.jpg", std::string(3000, 'x'));
  EXPECT_FALSE(fingerprintThumbnail(dir / "noise.jpg"));
  EXPECT_FALSE(fingerprintThumbnail(dir / "missing.jpg"));
}

TEST(DominantColoursTest, BandsComeOutLargestFirstWithTheirShares) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::vector<test::ColourBand> bands;
  };
  // The shares of each case add up to 1. The case drawn smallest first shows that the order of the
  // result comes from the shares and not from the place in the picture.
  const std::vector<Case> cases = {
      {"one colour", {{{208, 49, 45}, 1.0}}},
      {"two", {{{46, 111, 216}, 0.7}, {{244, 208, 63}, 0.3}}},
      {"three, smallest first",
       {{{30, 30, 30}, 0.2}, {{63, 163, 77}, 0.3}, {{247, 247, 245}, 0.5}}},
      {"four equal",
       {{{208, 49, 45}, 0.25},
        {{46, 111, 216}, 0.25},
        {{244, 208, 63}, 0.25},
        {{125, 76, 184}, 0.25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / (std::string(c.name) + ".png");
    test::writeColourBands(file, c.bands);
    const auto fingerprint = fingerprintThumbnail(file);
    ASSERT_TRUE(fingerprint);
    const auto& colours = fingerprint->colours;
    // The exact count also rules out extra colours, such as one made of the blended pixels between
    // two bands.
    ASSERT_EQ(colours.size(), c.bands.size());
    double total = 0;
    for (const test::ColourBand& band : c.bands) {
      // Packs the three channels with red on top: {208, 49, 45} becomes 0xD0312D.
      const std::uint32_t rgb =
          static_cast<std::uint32_t>(band.colour.r << 16 | band.colour.g << 8 | band.colour.b);
      // A band is looked up by nearness in Lab and not by equality or position: sampling may shift
      // a colour slightly, and bands of equal share have no fixed order among themselves.
      const auto found = std::find_if(colours.begin(), colours.end(), [&](const auto& colour) {
        return colourDistance(labOf(colour.rgb), labOf(rgb)) < 5;
      });
      ASSERT_NE(found, colours.end()) << colourHex(rgb);
      EXPECT_NEAR(found->share, band.share, 0.05) << colourHex(rgb);
      total += found->share;
    }
    // Only the pixels where bands meet, blended in the small sample, are in
    // no colour.
    EXPECT_GT(total, 0.9);
    // Equal neighbours are allowed, which the case of four equal bands needs.
    for (std::size_t i = 1; i < colours.size(); ++i) {
      EXPECT_GE(colours[i - 1].share, colours[i].share);
    }
  }
}

TEST(DominantColoursTest, ASmallSpeckIsNoDominantColour) {
  test::TempDir dir;
  test::writeColourBands(dir / "speck.png", {{{46, 111, 216}, 0.98}, {{208, 49, 45}, 0.02}});
  const auto fingerprint = fingerprintThumbnail(dir / "speck.png");
  ASSERT_TRUE(fingerprint);
  // Stops the test on any other count, so front() below is not reached with an empty list.
  ASSERT_EQ(fingerprint->colours.size(), 1u);
  EXPECT_EQ(nearestColourName(fingerprint->colours.front().rgb), "blue");
}

}  // namespace
}  // namespace stowlet
