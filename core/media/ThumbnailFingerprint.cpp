/*
 * Makes one small square sample of a thumbnail and derives both the hash and the dominant colours
 * from it, so the file is decoded once. squareSample does the libvips work and either returns
 * exactly side × side RGB pixels or nothing. Its failures become nullopt, with libvips' error
 * buffer cleared after failed calls.
 */
#include "media/ThumbnailFingerprint.h"

#include <cstring>

#include "media/DecodeDeadline.h"
#include "media/DominantColours.h"
#include "media/PerceptualHash.h"
#include "media/TimedSource.h"
#include "media/VipsHandles.h"

namespace stowlet {
namespace {

// The picture squeezed to `side` × `side` sRGB pixels, its alpha laid on
// white; nullopt when libvips cannot read it.
std::optional<Bitmap> squareSample(const std::filesystem::path& file, int side) {
  if (!startVips()) return std::nullopt;
  VipsSourcePtr source = timedFileSource(file, std::make_shared<DecodeDeadline>());
  VipsImage* out = nullptr;
  // VIPS_SIZE_FORCE ignores the proportions: 320 × 180 is squeezed to 32 × 32 just as a square
  // picture is, because the hash needs a fixed grid.
  if (!source || vips_thumbnail_source(source.get(), &out, side, "height", side, "size",
                                       VIPS_SIZE_FORCE, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  VipsImagePtr image(out);
  // Laid on white before the conversion, which also leaves three bands for the check below.
  if (vips_image_hasalpha(image.get())) {
    VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
    const int failed = vips_flatten(image.get(), &out, "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
    if (failed != 0) {
      vips_error_clear();
      return std::nullopt;
    }
    image.reset(out);
  }
  if (vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  image.reset(out);
  if (vips_cast_uchar(image.get(), &out, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  image.reset(out);
  // perceptualHash answers 0 for a sample of the wrong size, and such a 0 would look like a real
  // hash shared by unrelated pictures. Anything unexpected stops here instead.
  if (vips_image_get_bands(image.get()) != 3 || vips_image_get_width(image.get()) != side ||
      vips_image_get_height(image.get()) != side) {
    return std::nullopt;
  }
  std::size_t bytes = 0;
  void* memory = vips_image_write_to_memory(image.get(), &bytes);
  if (!memory) {
    vips_error_clear();
    return std::nullopt;
  }
  Bitmap bitmap;
  bitmap.width = side;
  bitmap.height = side;
  bitmap.rgb.resize(bytes);
  // libvips writes the pixels as RGB triples, row after row without padding, which is the layout
  // perceptualHash indexes.
  std::memcpy(bitmap.rgb.data(), memory, bytes);
  g_free(memory);
  if (bitmap.rgb.size() != static_cast<std::size_t>(side) * side * 3) return std::nullopt;
  return bitmap;
}

}  // namespace

std::optional<PictureFingerprint> fingerprintThumbnail(const std::filesystem::path& thumbnail) {
  const std::optional<Bitmap> sample = squareSample(thumbnail, kHashSampleSide);
  if (!sample) return std::nullopt;
  return PictureFingerprint{perceptualHash(*sample), dominantColours(*sample)};
}

}  // namespace stowlet
