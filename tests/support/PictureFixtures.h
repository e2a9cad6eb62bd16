// Pictures for the perceptual hash and colour tests, made here: photo-like
// scenes (soft coloured blobs over a gradient, with fine texture) that differ
// by seed, copies of a picture resized, re-encoded or cropped as sites do,
// and pictures of known colours in known shares. Writers create missing
// parent folders.
#pragma once

#include <filesystem>
#include <vector>

#include "support/SampleMedia.h"

namespace stowlet::test {

// A PNG scene; the same seed always gives the same picture.
void writePhotoScene(const std::filesystem::path& file, unsigned seed, int width = 640,
                     int height = 480);

// A copy of `source` as a site would serve it: scaled by `scale`, `crop`
// of each side cut off first (a fraction of its width and height), saved
// as JPEG at `quality` when it is above 0, else as PNG.
struct PictureCopy {
  double scale = 1.0;
  double crop = 0.0;
  int quality = 0;
};
void writePictureCopy(const std::filesystem::path& source, const std::filesystem::path& file,
                      const PictureCopy& copy);

// Vertical bands, left to right, each `share` of the width, as PNG.
struct ColourBand {
  Rgb colour;
  double share = 0;
};
void writeColourBands(const std::filesystem::path& file, const std::vector<ColourBand>& bands,
                      int width = 400, int height = 300);

}  // namespace stowlet::test
