// A thumbnail's fingerprint: the thumbnail read through libvips into a small
// square sample, then hashed and its colours found. Part of the media
// module; any thread.
#pragma once

#include <filesystem>
#include <optional>

#include "items/PictureFingerprint.h"

namespace stowlet {

// nullopt when the file cannot be read as a picture.
std::optional<PictureFingerprint> fingerprintThumbnail(const std::filesystem::path& thumbnail);

}  // namespace stowlet
