// A decoded picture handed from a frame or page renderer to the JPEG writer:
// 8-bit RGB, rows packed without padding. A plain value.
#pragma once

#include <cstdint>
#include <vector>

namespace stowlet {

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes
};

}  // namespace stowlet
