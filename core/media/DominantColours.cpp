/*
 * Finds the main colours of a sample and the share of the pixels each covers. Every pixel is held
 * in two forms: sRGB values for averaging, and L*a*b* for measuring how alike two colours look.
 * Coarse bins give the starting centres, a fixed number of assign-and-average rounds moves them,
 * and close groups are then joined. A reported colour is the mean of its members' sRGB values, not
 * the L*a*b* centre converted back.
 */
#include "media/DominantColours.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "items/PictureColour.h"

namespace stowlet {
namespace {

constexpr std::size_t kSeeds = 8;
constexpr int kRounds = 10;
// Groups nearer than this look like one colour and are counted as one.
constexpr double kMergeDistance = 12.0;

struct Group {
  // Used for distances alone; after merging it stays that of the largest group joined.
  LabColour centre;
  double r = 0, g = 0, b = 0;  // sums of the members' sRGB values
  std::size_t count = 0;
};

// Gives 0xRRGGBB, rounding and clamping each channel: 254.6, 0, 15.5 becomes 0xFF0010.
std::uint32_t packed(double r, double g, double b) {
  const auto channel = [](double v) {
    return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  return (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

}  // namespace

std::vector<DominantColour> dominantColours(const Bitmap& sample) {
  const std::size_t pixels = static_cast<std::size_t>(sample.width) * sample.height;
  // From here on there is at least one pixel, so at least one bin is filled.
  if (pixels == 0 || sample.rgb.size() != pixels * 3) return {};
  std::vector<std::uint32_t> rgb(pixels);
  std::vector<LabColour> lab(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    rgb[i] = packed(sample.rgb[i * 3], sample.rgb[i * 3 + 1], sample.rgb[i * 3 + 2]);
    lab[i] = labOf(rgb[i]);
  }

  // Seeds: the means of the fullest bins of 3 bits a channel, each unlike
  // the seeds before it.
  std::array<Group, 512> bins{};
  for (std::size_t i = 0; i < pixels; ++i) {
    // The top three bits of each channel form a 9-bit index: 0xFF8000 gives 7, 4, 0, so bin 448 +
    // 32 + 0 = 480.
    Group& bin = bins[((rgb[i] >> 21) & 7) << 6 | ((rgb[i] >> 13) & 7) << 3 | ((rgb[i] >> 5) & 7)];
    bin.r += sample.rgb[i * 3];
    bin.g += sample.rgb[i * 3 + 1];
    bin.b += sample.rgb[i * 3 + 2];
    ++bin.count;
  }
  std::vector<std::size_t> order(bins.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stable, so that equally full bins keep their index order and the seeds do not vary.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return bins[x].count > bins[y].count; });
  std::vector<Group> groups;
  for (const std::size_t index : order) {
    const Group& bin = bins[index];
    // Counts descend, so the first empty bin ends the search. The fullest bin meets an empty list
    // and is taken without a comparison, which is why groups[0] exists below.
    if (bin.count == 0 || groups.size() == kSeeds) break;
    const double n = static_cast<double>(bin.count);
    const LabColour centre = labOf(packed(bin.r / n, bin.g / n, bin.b / n));
    const bool distinct = std::none_of(groups.begin(), groups.end(), [&](const Group& g) {
      return colourDistance(g.centre, centre) < kMergeDistance;
    });
    if (distinct) groups.push_back(Group{centre});
  }

  std::vector<std::size_t> member(pixels, 0);
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t i = 0; i < pixels; ++i) {
      double best = colourDistance(lab[i], groups[0].centre);
      member[i] = 0;
      for (std::size_t g = 1; g < groups.size(); ++g) {
        const double distance = colourDistance(lab[i], groups[g].centre);
        // On a tie the earlier group keeps the pixel.
        if (distance < best) {
          best = distance;
          member[i] = g;
        }
      }
    }
    std::vector<Group> sums(groups.size());
    std::vector<LabColour> labSums(groups.size());
    for (std::size_t i = 0; i < pixels; ++i) {
      Group& sum = sums[member[i]];
      sum.r += sample.rgb[i * 3];
      sum.g += sample.rgb[i * 3 + 1];
      sum.b += sample.rgb[i * 3 + 2];
      ++sum.count;
      labSums[member[i]].l += lab[i].l;
      labSums[member[i]].a += lab[i].a;
      labSums[member[i]].b += lab[i].b;
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
      // A group that lost all its pixels keeps its old centre, which avoids dividing by zero.
      const double n = static_cast<double>(sums[g].count);
      if (n > 0)
        sums[g].centre = {labSums[g].l / n, labSums[g].a / n, labSums[g].b / n};
      else
        sums[g].centre = groups[g].centre;
    }
    // The last round's sums and counts are what merging works with.
    groups = std::move(sums);
  }

  // Groups that ended up alike are one colour.
  std::sort(groups.begin(), groups.end(),
            [](const Group& x, const Group& y) { return x.count > y.count; });
  std::vector<Group> merged;
  for (const Group& group : groups) {
    if (group.count == 0) continue;
    // The list runs from largest to smallest, so a small group joins a larger one, whose centre
    // does not move.
    auto near = std::find_if(merged.begin(), merged.end(), [&](const Group& m) {
      return colourDistance(m.centre, group.centre) < kMergeDistance;
    });
    if (near == merged.end()) {
      merged.push_back(group);
      continue;
    }
    near->r += group.r;
    near->g += group.g;
    near->b += group.b;
    near->count += group.count;
  }
  // Merging can change the order: of 50, 30 and 25, the last two may join to make 55. The loop
  // below stops at the first small share, so it needs descending counts.
  std::sort(merged.begin(), merged.end(),
            [](const Group& x, const Group& y) { return x.count > y.count; });

  std::vector<DominantColour> colours;
  for (const Group& group : merged) {
    const double share = static_cast<double>(group.count) / static_cast<double>(pixels);
    if (share < kMinColourShare || colours.size() == kMaxDominantColours) break;
    const double n = static_cast<double>(group.count);
    colours.push_back(DominantColour{packed(group.r / n, group.g / n, group.b / n), share});
  }
  return colours;
}

}  // namespace stowlet
