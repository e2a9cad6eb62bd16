/*
 * Converts a manifest between its value in memory and JSON text. Encoding builds one nlohmann tree
 * and prints it last, so a failure yields no partial text. Decoding leaves the parsing to
 * ExportManifestReader and gathers its records into one value, stopping at the first that fails.
 */
#include "transfer/ExportManifest.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "capture/JSONFields.h"
#include "items/ItemLimits.h"
#include "transfer/ExportManifestReader.h"

namespace stowlet {

nlohmann::json encodeSnapshot(const ExportedSnapshot& snapshot) {
  const SnapshotRecord& record = snapshot.record;
  // nlohmann prints NaN and infinity as null, which ExportManifestReader::snapshot would refuse as
  // a number, so the time is checked before it enters the tree.
  json_fields::requireFinite(record.taken, "taken");
  return {{"id", record.id},
          {"item", record.itemID},
          {"taken", json_fields::number(record.taken)},
          {"bytes", record.bytes},
          {"source", record.source},
          {"file", record.file},
          {"type", record.type},
          {"text", snapshot.text}};
}

ExportManifest::ExportManifest(std::vector<LibraryItem> items,
                               std::vector<LibraryCollection> collections, double exportedAt)
    : format(kFormat),
      version(kVersion),
      exportedAt(exportedAt),
      items(std::move(items)),
      collections(std::move(collections)) {}

std::string ExportManifest::encodePretty() const {
  json_fields::requireFinite(exportedAt, "exportedAt");
  // nlohmann's objects are ordered maps, so every level comes out sorted.
  nlohmann::json json = nlohmann::json::object();
  json["format"] = format;
  json["version"] = version;
  json["exportedAt"] = json_fields::number(exportedAt);
  json["items"] = items;
  json["collections"] = collections;
  if (!snapshots.empty()) {
    nlohmann::json& list = json["snapshots"] = nlohmann::json::array();
    for (const ExportedSnapshot& snapshot : snapshots) list.push_back(encodeSnapshot(snapshot));
  }
  // nlohmann checks the encoding of strings only while printing, so bad text in an item, a
  // collection or a snapshot surfaces here and not in the assignments above.
  try {
    return json.dump(2) + "\n";
  } catch (const nlohmann::json::type_error&) {
    throw EncodingError("The record holds text that is not valid UTF-8.");
  }
}

ExportManifest ExportManifest::decode(const std::string& json) {
  const ExportManifestReader reader(json);
  ExportManifest manifest;
  manifest.format = reader.format();
  manifest.version = reader.version();
  manifest.exportedAt = reader.exportedAt();
  manifest.items.reserve(reader.itemCount());
  for (std::size_t index = 0; index < reader.itemCount(); ++index) {
    std::optional<LibraryItem> item = reader.item(index);
    // item() returns nothing for an oversized record instead of throwing. A whole manifest has no
    // place for a gap, so one such record fails the decode.
    if (!item) throw DecodingError(limits::kRecordTooLarge);
    manifest.items.push_back(std::move(*item));
  }
  manifest.collections = reader.collections();
  for (std::size_t index = 0; index < reader.snapshotCount(); ++index) {
    manifest.snapshots.push_back(reader.snapshot(index));
  }
  return manifest;
}

}  // namespace stowlet
