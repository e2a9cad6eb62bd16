/*
 * Translates the three kinds to and from their wire strings. One name table per enum serves both
 * directions, so a string written by toString reads back to the same value, and text outside the
 * table gives nullopt.
 */
#include "capture/CaptureKinds.h"

#include <cstddef>

namespace stowlet {
namespace {

// Indexed by the enumerator's value, so the tables follow declaration order.
constexpr std::array<const char*, 6> kSourceNames{"local",    "x",         "pinterest",
                                                  "dribbble", "instagram", "web"};
constexpr std::array<const char*, 4> kMediaNames{"image", "video", "gif", "file"};
constexpr std::array<const char*, 3> kRoleNames{"original", "preview", "remote"};

// The cast holds because the enumerators count up from zero without gaps: "gif" matches at index 2
// and becomes MediaKind::gif.
template <class Enum, std::size_t N>
std::optional<Enum> lookup(const std::array<const char*, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace

// at() throws std::out_of_range for a value without an entry instead of reading past the table.
const char* toString(SourceKind kind) {
  return kSourceNames.at(static_cast<std::size_t>(kind));
}
const char* toString(MediaKind kind) {
  return kMediaNames.at(static_cast<std::size_t>(kind));
}
const char* toString(AssetRole role) {
  return kRoleNames.at(static_cast<std::size_t>(role));
}

std::optional<SourceKind> sourceKindFromString(std::string_view text) {
  return lookup<SourceKind>(kSourceNames, text);
}
std::optional<MediaKind> mediaKindFromString(std::string_view text) {
  return lookup<MediaKind>(kMediaNames, text);
}
std::optional<AssetRole> assetRoleFromString(std::string_view text) {
  return lookup<AssetRole>(kRoleNames, text);
}

}  // namespace stowlet
