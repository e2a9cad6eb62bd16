// stowlet.json, the manifest of an export folder: every item record and every
// collection of a library at one moment. A plain value; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "database/SnapshotTable.h"

#include "items/LibraryItem.h"

namespace stowlet {

// One snapshot of an exported item, under the manifest's additive key
// "snapshots" (importers that know no snapshots skip it): its row, the
// item's id as exported, its file at its library path in the export folder,
// and its readable text.
struct ExportedSnapshot {
  SnapshotRecord record;
  std::string text;

  bool operator==(const ExportedSnapshot&) const = default;
};

struct ExportManifest {
  static constexpr const char* kFormat = "stowlet-export";
  static constexpr std::int64_t kVersion = 1;

  std::string format;
  std::int64_t version = 0;
  double exportedAt = 0;  // seconds since 1970 UTC
  std::vector<LibraryItem> items;
  std::vector<LibraryCollection> collections;
  // Left out of the JSON when empty, so an export without snapshots reads as
  // any earlier build wrote it.
  std::vector<ExportedSnapshot> snapshots;

  ExportManifest() = default;  // an empty record, for decoding
  // The current format and version, made at `exportedAt`.
  ExportManifest(std::vector<LibraryItem> items, std::vector<LibraryCollection> collections,
                 double exportedAt);

  // Indented JSON with the keys of every object in ascending order. Throws
  // EncodingError for a record that has no JSON form.
  std::string encodePretty() const;

  // Strict: all five keys are required with their JSON types, and every item
  // and collection must decode. Throws DecodingError. The whole manifest in
  // memory at once; an import reads it with ExportManifestReader instead.
  static ExportManifest decode(const std::string& json);
};

}  // namespace stowlet
