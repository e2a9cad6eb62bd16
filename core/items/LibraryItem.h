// One saved thing in the library (post, link, image or imported file) with
// its attachments and the user's organisation, and its JSON record (the truth
// stored in items.json and in exports). A plain value; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/CaptureKinds.h"
#include "capture/JSONCoding.h"
#include "capture/PostContext.h"
#include "items/Attachment.h"
#include "items/LibraryCollection.h"

namespace stowlet {

struct LibraryItem {
  std::string id;         // upper-case UUID
  std::string dedupeKey;  // the item's identity; unique in the library
  SourceKind source = SourceKind::web;
  std::optional<std::string> sourceURL;
  std::string title;
  std::string text;
  double capturedAt = 0;  // seconds since 1970 UTC
  std::optional<std::string> publishedAt;
  std::optional<std::string> author;
  std::optional<std::string> handle;
  std::optional<std::string> avatarURL;
  std::optional<std::string> avatarPath;  // managed file
  std::optional<std::string> postID;
  std::optional<PostContext> quotedPost;
  std::vector<PostContext> thread;
  std::optional<std::string> threadID;
  std::vector<Attachment> attachments;  // display order; the first is the primary
  bool isPartial = false;
  std::optional<std::string> captureNote;
  bool isFavourite = false;
  std::optional<double> trashedAt;
  std::optional<double> boardHiddenAt;
  std::vector<std::string> tags;
  std::string notes;
  std::vector<std::string> collectionIDs;

  LibraryItem() = default;  // an empty record, for decoding
  // A fresh id, captured now; empty text, lists and notes; flags false.
  LibraryItem(std::string dedupeKey, SourceKind source, std::string title);

  bool isOnBoard() const { return !boardHiddenAt; }
  // The first attachment, or nullptr when there is none.
  const Attachment* primary() const { return attachments.empty() ? nullptr : &attachments.front(); }
  // Lines for the full-text index: title, text, author, handle, notes, source
  // address, quoted text, each tag, each thread text.
  std::string searchText() const;
  // "@handle", the service's name, a web host or a file name.
  std::string sourceLabel() const;

  bool operator==(const LibraryItem&) const = default;
};

// An item shared read-only between the revision cache and the lists handed
// out: a listing of the whole library copies pointers, not records.
using SharedItem = std::shared_ptr<const LibraryItem>;

// JSON objects: absent optionals are left out; decoding is strict and throws
// DecodingError naming the key at fault.
void to_json(nlohmann::json& json, const LibraryItem& item);
void from_json(const nlohmann::json& json, LibraryItem& item);

// Compact JSON text (EncodingError for a number that is not finite or text
// that is not UTF-8).
std::string encodeJSON(const LibraryItem& item);
// The hot path of listings: parses with simdjson and decodes strictly.
LibraryItem decodeItem(std::string_view json);

}  // namespace stowlet
