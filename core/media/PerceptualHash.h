// The 64-bit DCT hash of a picture: the picture as a 32 × 32 grey square,
// its lowest 8 × 8 frequencies, one bit each for "above the median". Resizing,
// re-encoding and slight crops barely move the low frequencies, so copies
// differ in few bits; different pictures in about half. Pure; any thread.
#pragma once

#include <cstdint>

#include "media/Bitmap.h"

namespace stowlet {

inline constexpr int kHashSampleSide = 32;

// `sample` is kHashSampleSide square; any other size gives 0.
std::uint64_t perceptualHash(const Bitmap& sample);

}  // namespace stowlet
