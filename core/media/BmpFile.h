// A Windows or OS/2 bitmap original, decoded by FFmpeg's BMP decoder (which
// is fuzzed upstream) rather than by libvips's untrusted loaders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "media/Bitmap.h"

namespace stowlet {

class BmpFile {
 public:
  // The size stated by a BMP header at the start of a file; absent when the
  // bytes are not a BMP header this decoder reads.
  static std::optional<BmpFile> fromHeader(std::span<const std::uint8_t> start);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  // Decodes `file` (whose header this is) and scales the picture down to
  // fit maxWidth × maxHeight, never enlarging. Throws StowletError with
  // `failure` when it cannot be decoded.
  Bitmap decode(const std::filesystem::path& file, int maxWidth, int maxHeight,
                const char* failure) const;

 private:
  BmpFile(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}
  std::uint32_t width_;
  std::uint32_t height_;
};

}  // namespace stowlet
