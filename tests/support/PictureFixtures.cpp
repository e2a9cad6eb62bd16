/*
 * Draws synthetic pictures and writes altered copies of existing ones through libvips. The drawing
 * functions fill a packed buffer of three bytes per pixel, row by row, which becomes an sRGB image
 * and is saved as PNG; copies are cropped, then scaled, then saved. A libvips failure is thrown as
 * an exception carrying the library's own message.
 */
#include "support/PictureFixtures.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include "media/VipsHandles.h"

namespace fs = std::filesystem;

namespace stowlet::test {
namespace {

// The error buffer is shared and accumulates, so it is copied and then cleared to keep this text
// out of a later failure.
[[noreturn]] void failed(const std::string& what) {
  std::string detail = vips_error_buffer();
  vips_error_clear();
  throw std::runtime_error(what + ": " + detail);
}

VipsImagePtr fromRgb(const std::vector<std::uint8_t>& rgb, int width, int height) {
  if (!startVips()) failed("libvips did not start");
  // The pixels are copied, so the image does not depend on how long the caller's vector lives.
  VipsImagePtr image(
      vips_image_new_from_memory_copy(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR));
  if (!image) failed("vips_image_new_from_memory_copy");
  image->Type = VIPS_INTERPRETATION_sRGB;
  return image;
}

// The quality chooses the format, not the file name: above 0 writes JPEG, anything else lossless
// PNG.
void save(VipsImage* image, const fs::path& file, int quality) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  const int result = quality > 0 ? vips_jpegsave(image, file.c_str(), "Q", quality, nullptr)
                                 : vips_pngsave(image, file.c_str(), nullptr);
  if (result != 0) failed("saving " + file.string());
}

}  // namespace

void writePhotoScene(const fs::path& file, unsigned seed, int width, int height) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  struct Blob {
    double x, y, radius, r, g, b;
  };
  // The seed fixes the picture through the order of these draws; adding or moving one changes the
  // scene for the same seed.
  std::vector<Blob> blobs(7);
  for (Blob& blob : blobs) {
    blob = {unit(random),       unit(random),       0.1 + 0.3 * unit(random),
            255 * unit(random), 255 * unit(random), 255 * unit(random)};
  }
  const double top[3] = {255 * unit(random), 255 * unit(random), 255 * unit(random)};
  const double bottom[3] = {255 * unit(random), 255 * unit(random), 255 * unit(random)};
  const double wave = 20 + 40 * unit(random);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width;
      const double v = static_cast<double>(y) / height;
      double c[3];
      for (int k = 0; k < 3; ++k) c[k] = top[k] + (bottom[k] - top[k]) * v;
      for (const Blob& blob : blobs) {
        // Scaling the vertical distance by height / width keeps blobs round: at 400 by 200, half
        // the height counts as 0.25, the same as 100 pixels across.
        const double d = std::hypot(u - blob.x, (v - blob.y) * height / width) / blob.radius;
        const double weight = std::exp(-d * d * 2);
        c[0] += (blob.r - c[0]) * weight;
        c[1] += (blob.g - c[1]) * weight;
        c[2] += (blob.b - c[2]) * weight;
      }
      // Fine texture, as leaves, fabric or grain give a photo.
      const double texture = 12 * std::sin(u * wave * 6.3) * std::sin(v * wave * 4.1);
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      for (int k = 0; k < 3; ++k) {
        // The texture can push a channel up to 12 past either end, and converting an out-of-range
        // double to a byte is undefined, hence the clamp.
        p[k] = static_cast<std::uint8_t>(std::clamp(c[k] + texture, 0.0, 255.0));
      }
    }
  }
  VipsImagePtr image = fromRgb(rgb, width, height);
  save(image.get(), file, 0);
}

void writePictureCopy(const fs::path& source, const fs::path& file, const PictureCopy& copy) {
  if (!startVips()) failed("libvips did not start");
  VipsImagePtr image(vips_image_new_from_file(source.c_str(), nullptr));
  if (!image) failed("reading " + source.string());
  VipsImage* out = nullptr;
  if (copy.crop > 0) {
    const int width = vips_image_get_width(image.get());
    const int height = vips_image_get_height(image.get());
    const int left = static_cast<int>(width * copy.crop);
    const int top = static_cast<int>(height * copy.crop);
    // The crop is a share taken from each side: 0.25 of a 400-pixel width leaves 200 starting at
    // 100. From 0.5 up nothing remains and the call fails.
    if (vips_crop(image.get(), &out, left, top, width - 2 * left, height - 2 * top, nullptr) != 0) {
      failed("vips_crop");
    }
    image.reset(out);
  }
  if (copy.scale != 1.0) {
    if (vips_resize(image.get(), &out, copy.scale, nullptr) != 0) failed("vips_resize");
    image.reset(out);
  }
  save(image.get(), file, copy.quality);
}

void writeColourBands(const fs::path& file, const std::vector<ColourBand>& bands, int width,
                      int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int x = 0; x < width; ++x) {
    double edge = 0;
    Rgb colour = bands.back().colour;
    for (const ColourBand& band : bands) {
      edge += band.share;
      // Shares add up from the left: 0.25 and 0.75 at width 100 give columns 0 to 24 and 25 to 99.
      // Columns past the last edge keep the last band's colour, so the list must not be empty.
      if (x < edge * width) {
        colour = band.colour;
        break;
      }
    }
    for (int y = 0; y < height; ++y) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(colour.r);
      p[1] = static_cast<std::uint8_t>(colour.g);
      p[2] = static_cast<std::uint8_t>(colour.b);
    }
  }
  VipsImagePtr image = fromRgb(rgb, width, height);
  save(image.get(), file, 0);
}

}  // namespace stowlet::test
