// What the library derives from a picture's thumbnail to find it again: a
// perceptual hash (near-identical pictures differ in few of its 64 bits,
// whatever their size or encoding) and its dominant colours. Plain values;
// any thread.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace stowlet {

struct DominantColour {
  std::uint32_t rgb = 0;  // 0xRRGGBB
  double share = 0;       // of the picture's area, 0..1
};

struct PictureFingerprint {
  std::uint64_t hash = 0;
  std::vector<DominantColour> colours;  // largest share first
};

// Bits in which two hashes differ.
inline int hashDistance(std::uint64_t x, std::uint64_t y) {
  return std::popcount(x ^ y);
}

}  // namespace stowlet
