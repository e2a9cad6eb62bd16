#include "transfer/ExportManifest.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "capture/JSONSimd.h"

namespace stowlet {
namespace {

using json_fields::fail;
using json_fields::KeyPath;
using json_fields::ObjectReader;
using json_fields::SimdValue;

// The elements of the required list `key` of the manifest object.
simdjson::dom::array requiredList(simdjson::dom::object object, const KeyPath& path) {
  simdjson::dom::element value;
  if (object.at_key(path.key).get(value) != simdjson::SUCCESS || value.is_null()) {
    fail(path, "is missing.");
  }
  simdjson::dom::array list;
  if (value.get_array().get(list) != simdjson::SUCCESS) fail(path, "is not a list.");
  return list;
}

// An element of a list of records, or the message its position would give.
void requireRecord(simdjson::dom::element element, const KeyPath& path) {
  if (element.is_null()) fail(path, "is missing.");
  if (!element.is_object()) fail(path, "is not an object.");
}

// Items go through the store's own item decoder, so an exported record is
// read exactly as a stored one; its messages gain the item's position.
LibraryItem decodeExportedItem(simdjson::dom::element element, std::size_t index) {
  try {
    return decodeItem(simdjson::minify(element));
  } catch (const DecodingError& error) {
    std::string message = error.what();
    const std::string lead = "The value for key \"";
    if (message.starts_with(lead)) {
      message.insert(lead.size(), "items[" + std::to_string(index) + "].");
    }
    throw DecodingError(message);
  }
}

}  // namespace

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
  try {
    return json.dump(2) + "\n";
  } catch (const nlohmann::json::type_error&) {
    throw EncodingError("The record holds text that is not valid UTF-8.");
  }
}

ExportManifest ExportManifest::decode(const std::string& json) {
  // A parser of its own: a manifest may be large, and its buffers go with it.
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (const simdjson::error_code error = parser.parse(json).get(root); error != simdjson::SUCCESS) {
    throw DecodingError(std::string("The data is not valid JSON: ") +
                        simdjson::error_message(error));
  }
  const KeyPath top;
  simdjson::dom::object object;
  if (root.get_object().get(object) != simdjson::SUCCESS) fail(top, "");

  ExportManifest manifest;
  const SimdValue value(root);
  ObjectReader<SimdValue> reader(value, top);
  reader.required("format", manifest.format);
  reader.required("version", manifest.version);
  reader.required("exportedAt", manifest.exportedAt);

  const KeyPath itemsPath{&top, "items"};
  std::size_t index = 0;
  for (simdjson::dom::element element : requiredList(object, itemsPath)) {
    requireRecord(element, KeyPath{&itemsPath, {}, index, true});
    manifest.items.push_back(decodeExportedItem(element, index));
    ++index;
  }

  const KeyPath collectionsPath{&top, "collections"};
  index = 0;
  for (simdjson::dom::element element : requiredList(object, collectionsPath)) {
    const KeyPath path{&collectionsPath, {}, index++, true};
    requireRecord(element, path);
    const SimdValue record(element);
    ObjectReader<SimdValue> fields(record, path);
    LibraryCollection& collection = manifest.collections.emplace_back();
    fields.required("id", collection.id);
    fields.required("name", collection.name);
    fields.required("count", collection.count);
  }
  return manifest;
}

}  // namespace stowlet
