// An export manifest taken apart without being built whole: the header is
// decoded at once, each item record and each collection only when asked for,
// so that an import holds the manifest's text and one record at a time
// whatever the manifest holds. The outline is as strict as
// ExportManifest::decode; each item record is decoded on its own, so that an
// import can leave out one that does not decode and take the others. One
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "items/LibraryItem.h"
#include "transfer/ExportManifest.h"
#include "transfer/ImportResult.h"

namespace stowlet {

class ExportManifestReader {
 public:
  // Checks that `json` is one JSON object with the five keys of a manifest,
  // its items and collections lists, and decodes its format, version and
  // time. Throws DecodingError. The items themselves are not looked at yet.
  explicit ExportManifestReader(std::string json);

  const std::string& format() const { return format_; }
  std::int64_t version() const { return version_; }
  double exportedAt() const { return exportedAt_; }

  std::size_t itemCount() const { return items_.size(); }
  // The item record at `index`; nothing for a record longer than
  // limits::kItemRecordBytes, which is never decoded. Throws DecodingError
  // naming the record's position ("items[3].title").
  std::optional<LibraryItem> item(std::size_t index) const;
  // The "id" of the record at `index` as written, or its position when it
  // has no text there: what a failure line starts with.
  std::string itemID(std::size_t index) const;
  // The "id" of the record at `index` when it is an object with text there.
  std::optional<std::string> writtenID(std::size_t index) const;
  // The record at `index` left out for `error`, which item(index) threw:
  // the field and the problem taken apart.
  SkippedItem skipped(std::size_t index, const DecodingError& error) const;

  // The entries of the additive key "snapshots" (none when it is absent).
  std::size_t snapshotCount() const { return snapshots_.size(); }
  // Throws DecodingError naming the entry's position when it does not decode.
  ExportedSnapshot snapshot(std::size_t index) const;

  // Throws DecodingError naming the first collection that does not decode.
  std::vector<LibraryCollection> collections() const;

 private:
  struct Span {
    std::size_t begin = 0;
    std::size_t size = 0;
  };
  std::string_view text(Span span) const {
    return std::string_view(text_).substr(span.begin, span.size);
  }

  std::string text_;
  std::string format_;
  std::int64_t version_ = 0;
  double exportedAt_ = 0;
  std::vector<Span> items_;
  std::vector<Span> collections_;
  std::vector<Span> snapshots_;
};

}  // namespace stowlet
