// One medium or file of a library item: what it is, where its stored copy and
// thumbnail live in the library, and where it was fetched from. A plain value;
// any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture/CaptureKinds.h"

namespace stowlet {

// The error of an attachment whose managed original is not in the library.
// Repairs recognise it (also in records written by earlier builds) by
// kMissingOriginalMarker, the part of the sentence that never changed.
inline constexpr std::string_view kMissingOriginalError =
    "The managed original is missing. Restore it from a backup.";
inline constexpr std::string_view kMissingOriginalMarker = "managed original is missing";

struct Attachment {
  std::string id;  // upper-case UUID; also names the thumbnail file
  MediaKind kind = MediaKind::image;
  AssetRole role = AssetRole::original;
  std::string filename;
  std::optional<std::string> path;           // managed file under originals/
  std::optional<std::string> thumbnailPath;  // managed JPEG under thumbnails/
  std::optional<std::string> remoteURL;
  double width = 0;                // pixels; 0 when not measured
  double height = 0;               // pixels; 0 when not measured
  std::optional<double> duration;  // seconds
  std::int64_t byteCount = 0;
  std::optional<std::string> error;  // why the file or its thumbnail is missing

  Attachment() = default;  // an empty record, for decoding
  // A fresh id; no size, thumbnail, duration or error yet.
  Attachment(MediaKind kind, AssetRole role, std::string filename, std::optional<std::string> path,
             std::optional<std::string> remoteURL);

  // width / height when both are measured, else 1.4.
  double aspectRatio() const;

  // The poster still an X video post could only be kept as before its video
  // was captured: an image in the preview role, or one from the video
  // thumbnail folder of the X image host.
  bool isVideoPosterStill() const;

  // True when `error` says the managed original is missing.
  bool marksMissingOriginal() const {
    return error && error->find(kMissingOriginalMarker) != std::string::npos;
  }

  bool operator==(const Attachment&) const = default;
};

void to_json(nlohmann::json& json, const Attachment& attachment);
void from_json(const nlohmann::json& json, Attachment& attachment);

}  // namespace stowlet
