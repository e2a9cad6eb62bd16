// The few colours that cover most of a picture, from a small sample of it:
// pixels grouped in L*a*b* (k-means seeded from the fullest bins of a coarse
// histogram, so the same picture always gives the same answer), groups that
// look alike merged, the smallest left out. Pure; any thread.
#pragma once

#include <vector>

#include "items/PictureFingerprint.h"
#include "media/Bitmap.h"

namespace stowlet {

// At most this many colours, each covering at least kMinColourShare.
inline constexpr std::size_t kMaxDominantColours = 5;
inline constexpr double kMinColourShare = 0.05;

std::vector<DominantColour> dominantColours(const Bitmap& sample);

}  // namespace stowlet
