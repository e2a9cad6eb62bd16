// The capture message the browser extension sends, and its JSON form (the
// host's "payload" and the inbox's stored text). Plain values; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/CaptureKinds.h"
#include "capture/JSONCoding.h"
#include "capture/PostContext.h"

namespace stowlet {

struct CaptureMedia {
  std::string url;
  MediaKind kind = MediaKind::image;
  std::optional<AssetRole> role;
  std::optional<std::string> filename;

  CaptureMedia() = default;  // an empty record, for decoding
  CaptureMedia(std::string url, MediaKind kind, std::optional<AssetRole> role = std::nullopt)
      : url(std::move(url)), kind(kind), role(role) {}

  bool operator==(const CaptureMedia&) const = default;
};

struct CapturePayload {
  std::int64_t version = 1;
  std::string requestID;
  std::string url;
  SourceKind source = SourceKind::web;
  std::optional<std::string> title;
  std::optional<std::string> captureKind;
  std::optional<std::string> text;
  std::optional<std::string> capturedAt;
  std::optional<std::string> publishedAt;
  std::optional<std::string> postID;
  std::optional<std::string> author;
  std::optional<std::string> handle;
  std::optional<std::string> avatarURL;
  std::optional<PostContext> quotedPost;
  std::optional<std::vector<PostContext>> thread;
  std::optional<std::string> threadID;
  std::optional<std::vector<CaptureMedia>> media;
  std::optional<bool> partial;
  std::optional<std::string> captureNote;
  std::optional<std::string> collection;
  std::optional<bool> reorder;
  // Given by the person who queued the capture from the command line or an
  // import (the extension sends neither): tags added to the item, and its
  // notes when it has none yet.
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> notes;
  // The id of the snapshot upload (sent through the host beforehand) that
  // belongs to this capture; builds that keep no snapshots ignore it.
  std::optional<std::string> snapshotUpload;

  CapturePayload() = default;  // an empty record, for decoding
  // Version 1, every optional field absent.
  CapturePayload(std::string requestID, std::string url, SourceKind source)
      : requestID(std::move(requestID)), url(std::move(url)), source(source) {}

  bool operator==(const CapturePayload&) const = default;
};

// JSON objects. Encoding leaves absent fields out. Decoding requires every
// required key with its JSON type, reads null as absent, ignores unknown keys
// and fails as a whole on one bad array element; it throws DecodingError.
void to_json(nlohmann::json& json, const CaptureMedia& media);
void from_json(const nlohmann::json& json, CaptureMedia& media);
void to_json(nlohmann::json& json, const CapturePayload& payload);
void from_json(const nlohmann::json& json, CapturePayload& payload);

// Compact JSON text (EncodingError for a value without a JSON form).
std::string encodeJSON(const CapturePayload& payload);
// Strict decoding of JSON text, as from_json (DecodingError).
CapturePayload decodeCapturePayload(std::string_view json);

}  // namespace stowlet
