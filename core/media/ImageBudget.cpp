#include "media/ImageBudget.h"

#include <limits>

namespace stowlet {
namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

std::uint32_t little32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

bool fourcc(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view code) {
  if (at + 4 > bytes.size()) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (bytes[at + i] != static_cast<std::uint8_t>(code[i])) return false;
  }
  return true;
}

// Bytes a pixel that libwebp holds beside its scaled output. A plain lossy
// picture is decoded row by row straight into the smaller size; its alpha
// plane, a lossless picture and the canvas of an animation are held whole.
// What the first bytes cannot settle counts as held whole.
std::uint64_t webpHeldPerPixel(std::span<const std::uint8_t> start) {
  constexpr std::uint64_t kWhole = 4;
  if (!fourcc(start, 0, "RIFF") || !fourcc(start, 8, "WEBP")) return kWhole;
  bool alpha = false;
  std::size_t at = 12;
  while (at + 8 <= start.size()) {
    const std::uint64_t size = little32(start, at + 4);
    if (fourcc(start, at, "VP8 ")) return alpha ? 1 : 0;
    if (fourcc(start, at, "VP8L") || fourcc(start, at, "ANIM") || fourcc(start, at, "ANMF")) {
      return kWhole;
    }
    if (fourcc(start, at, "ALPH")) alpha = true;
    // VP8X, ICCP and anything else come before the picture: step over them.
    at += 8 + size + (size & 1);
  }
  return kWhole;
}

std::uint64_t product(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kUnknown / a) return kUnknown;
  return a * b;
}

}  // namespace

bool ImageBudget::allowsWhole(std::uint64_t width, std::uint64_t height,
                              std::uint64_t bytesPerPixel, std::uint64_t inputBytes) {
  const std::uint64_t held = product(product(width, height), bytesPerPixel);
  return held <= kHeldBytes && inputBytes <= kHeldBytes - held;
}

bool ImageBudget::allows(std::string_view loader, const ImageHeader& header,
                         std::span<const std::uint8_t> start) {
  if (header.width == 0 || header.height == 0) return false;
  const std::uint64_t sample = header.bands * header.bytesPerSample;
  if (loader == "jpegload_source") {
    // libjpeg scales by up to 8 while it decodes and streams rows, except
    // that a file of several scans keeps every DCT coefficient (2 bytes a
    // sample at full size) until the last scan has been read, and works
    // through all of them once per scan.
    if (!header.multiscan) return true;
    return allowsWhole(header.width, header.height, 2 * header.bands) &&
           header.scans <= kMaxScans &&
           product(product(header.width, header.height), header.scans) <= kScanWork;
  }
  if (loader == "webpload_source") {
    return allowsWhole(header.width, header.height, webpHeldPerPixel(start));
  }
  // Full-size decoders. PNG rows stream when not interlaced, but libvips's
  // pipeline then holds as many full-width rows as the shrink needs, which
  // for a wide picture comes close to the whole; counting the whole keeps
  // every shape within the budget.
  if (loader == "pngload_source" || loader == "tiffload_source") {
    return allowsWhole(header.width, header.height, sample);
  }
  // libnsgif composes each frame on a full-size RGBA canvas.
  if (loader == "gifload_source") return allowsWhole(header.width, header.height, 4);
  // libheif holds the decoded planes and their interleaved conversion.
  if (loader == "heifload_source") return allowsWhole(header.width, header.height, 2 * sample);
  return false;
}

}  // namespace stowlet
