// Whether a thumbnail of an original can be made within one media job's
// resources (512 MiB resident, 10 s of CPU), decided from the header alone
// before any pixel is decoded. Decoders that shrink while they decode take
// any size; decoders that hold the picture at full size get a limit on what
// they may hold.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace stowlet {

// Everything the decision needs, as read from a header.
struct ImageHeader {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t bands = 0;  // channels as decoded, alpha included
  std::uint64_t bytesPerSample = 1;
  bool multiscan = false;   // JPEG: progressive or one scan per component
  std::uint64_t scans = 1;  // JPEG: scans counted from the markers
};

class ImageBudget {
 public:
  // What a decoder may hold at once. Measured at this limit, the worst
  // shape (an interlaced RGBA PNG, held whole while libvips shrinks it) peaks
  // at about 370 MiB in `stowlet import`, libraries included; decoding this
  // much at full size takes a few seconds of CPU.
  static constexpr std::uint64_t kHeldBytes = 192ull << 20;

  // A progressive JPEG decoder passes over every block once per scan, even
  // a scan of nothing but end-of-block runs: 10000 x 10000 takes about 9 ms
  // a scan. Encoders write about ten; a hundred is the most we take, and
  // scans x pixels may come to 5e9 (under half a second of those passes).
  static constexpr std::uint64_t kMaxScans = 100;
  static constexpr std::uint64_t kScanWork = 5'000'000'000ull;

  // True when libvips's `loader` (a nickname such as "pngload_source") can
  // thumbnail `header` within the budget. `start` is the file's first bytes,
  // which some formats need to tell how they will be decoded. Loaders not
  // named here are refused.
  static bool allows(std::string_view loader, const ImageHeader& header,
                     std::span<const std::uint8_t> start);

  // The same for a decoder that holds the whole picture, `bytesPerPixel`
  // bytes a pixel, while it keeps `inputBytes` of the file in memory too.
  static bool allowsWhole(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel,
                          std::uint64_t inputBytes = 0);
};

}  // namespace stowlet
