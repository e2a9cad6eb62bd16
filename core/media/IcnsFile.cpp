#include "media/IcnsFile.h"

#include <fstream>
#include <string_view>
#include <system_error>

namespace stowlet {
namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

std::uint32_t big32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

}  // namespace

bool IcnsFile::matches(std::span<const std::uint8_t> start) {
  return start.size() >= 8 && start[0] == 'i' && start[1] == 'c' && start[2] == 'n' &&
         start[3] == 's';
}

std::string IcnsFile::largestPng(const std::filesystem::path& file, std::uint64_t maxBytes) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size > maxBytes) return {};
  std::string bytes(size, '\0');
  std::ifstream in(file, std::ios::binary);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return {};

  // Elements follow the 8-byte file header: a type, a length that counts
  // the element's own 8-byte header, then the data.
  std::string_view best;
  std::uint64_t bestPixels = 0;
  const std::string_view all(bytes);
  for (std::size_t at = 8; at + 8 <= all.size();) {
    const std::uint32_t length = big32(all, at + 4);
    if (length < 8 || length > all.size() - at) break;
    const std::string_view data = all.substr(at + 8, length - 8);
    // A PNG's IHDR chunk follows its signature: width and height at 16 and 20.
    if (data.size() >= 24 && data.starts_with(kPngSignature)) {
      const std::uint64_t pixels = static_cast<std::uint64_t>(big32(data, 16)) * big32(data, 20);
      if (best.empty() || pixels > bestPixels) {
        best = data;
        bestPixels = pixels;
      }
    }
    at += length;
  }
  return std::string(best);
}

}  // namespace stowlet
