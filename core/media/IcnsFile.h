// An Apple icon file. Icons of 128 pixels and more are stored as PNG inside
// it, and that PNG is what a thumbnail is made from, by the PNG loader; the
// older run-length and JPEG 2000 icons are not read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace stowlet {

class IcnsFile {
 public:
  // True when the bytes start like an icon file.
  static bool matches(std::span<const std::uint8_t> start);

  // The largest PNG icon in `file`; empty when there is none. Files larger
  // than `maxBytes` are not read.
  static std::string largestPng(const std::filesystem::path& file, std::uint64_t maxBytes);
};

}  // namespace stowlet
