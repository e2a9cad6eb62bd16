#include "media/PerceptualHash.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace stowlet {
namespace {

constexpr int kN = kHashSampleSide;
constexpr int kLow = 8;  // frequencies kept on each axis

// cos((2x + 1) u π / 2N) for the kept frequencies u, computed once.
const std::array<std::array<double, kN>, kLow>& cosines() {
  static const auto table = [] {
    std::array<std::array<double, kN>, kLow> t{};
    for (int u = 0; u < kLow; ++u) {
      for (int x = 0; x < kN; ++x) {
        t[u][x] = std::cos((2.0 * x + 1.0) * u * std::numbers::pi / (2.0 * kN));
      }
    }
    return t;
  }();
  return table;
}

}  // namespace

std::uint64_t perceptualHash(const Bitmap& sample) {
  if (sample.width != kN || sample.height != kN ||
      sample.rgb.size() != static_cast<std::size_t>(kN) * kN * 3) {
    return 0;
  }
  std::array<double, kN * kN> grey{};
  for (int i = 0; i < kN * kN; ++i) {
    const auto* p = &sample.rgb[static_cast<std::size_t>(i) * 3];
    grey[i] = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  }
  const auto& c = cosines();
  // Rows first, then columns, only for the frequencies kept.
  std::array<double, kN * kLow> rows{};
  for (int y = 0; y < kN; ++y) {
    for (int u = 0; u < kLow; ++u) {
      double sum = 0;
      for (int x = 0; x < kN; ++x) sum += grey[y * kN + x] * c[u][x];
      rows[y * kLow + u] = sum;
    }
  }
  std::array<double, kLow * kLow> low{};
  for (int v = 0; v < kLow; ++v) {
    for (int u = 0; u < kLow; ++u) {
      double sum = 0;
      for (int y = 0; y < kN; ++y) sum += rows[y * kLow + u] * c[v][y];
      low[v * kLow + u] = sum;
    }
  }
  // The median leaves out the mean brightness (the first coefficient), which
  // would otherwise tip it for every dark or light picture.
  std::array<double, kLow * kLow - 1> ac{};
  std::copy(low.begin() + 1, low.end(), ac.begin());
  std::nth_element(ac.begin(), ac.begin() + ac.size() / 2, ac.end());
  const double median = ac[ac.size() / 2];
  std::uint64_t hash = 0;
  for (int i = 0; i < kLow * kLow; ++i) {
    if (low[i] > median) hash |= std::uint64_t{1} << i;
  }
  return hash;
}

}  // namespace stowlet
