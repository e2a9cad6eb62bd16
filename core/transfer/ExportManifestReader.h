// An export manifest taken apart without being built whole: the header is
// decoded at once, each item record and each collection only when asked for,
// so that an import holds the manifest's text and one record at a time
// whatever the manifest holds. As strict as ExportManifest::decode, with the
// same messages. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "items/LibraryItem.h"

namespace stowlet {

class ExportManifestReader {
 public:
  // Checks that `json` is one JSON object with the five keys of a manifest
  // and decodes its format, version and time. Throws DecodingError.
  explicit ExportManifestReader(std::string json);

  const std::string& format() const { return format_; }
  std::int64_t version() const { return version_; }
  double exportedAt() const { return exportedAt_; }

  std::size_t itemCount() const { return items_.size(); }
  // The item record at `index`; nothing for a record longer than
  // limits::kItemRecordBytes, which is never decoded. Throws DecodingError
  // naming the record's position.
  std::optional<LibraryItem> item(std::size_t index) const;
  // The "id" of the record at `index` as written, or its position when it
  // has no text there: what a failure line starts with.
  std::string itemID(std::size_t index) const;
  // Decodes every item record once, so that a damaged one stops an import
  // before anything is written.
  void checkItems() const;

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
};

}  // namespace stowlet
