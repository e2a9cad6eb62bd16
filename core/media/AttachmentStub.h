// TEMPORARY until the item record lands: the media kinds and the attachment
// record the media processor reads and writes, with the record's field names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace stowlet {

enum class MediaKind { image, video, gif, file };
enum class AssetRole { original, preview, remote };

struct Attachment {
  std::string id;
  MediaKind kind = MediaKind::file;
  AssetRole role = AssetRole::original;
  std::string filename;
  std::optional<std::string> path;
  std::optional<std::string> thumbnailPath;
  std::optional<std::string> remoteURL;
  double width = 0;
  double height = 0;
  std::optional<double> duration;
  std::int64_t byteCount = 0;
  std::optional<std::string> error;

  bool operator==(const Attachment&) const = default;
};

}  // namespace stowlet
