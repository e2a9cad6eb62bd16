/*
 * Reads a manifest in two stages. The constructor scans the text once, checks its syntax, decodes
 * the small header and notes where each list element lies. The accessors then parse a single
 * element from the kept text when asked, so a bad record shows up only when it is read. Positions
 * are kept as offsets and not as views, because views into the string could dangle once the reader
 * is copied or moved. Errors carry the element's position, which skipped() later takes apart
 * again.
 */
#include "transfer/ExportManifestReader.h"

#include <array>
#include <utility>

#include "capture/JSONScanner.h"
#include "capture/JSONSimd.h"
#include "items/ItemLimits.h"
#include "transfer/ExportManifest.h"

#include <nlohmann/json.hpp>

namespace stowlet {
namespace {

using json_fields::fail;
using json_fields::KeyPath;
using json_fields::ObjectReader;
using json_fields::SimdValue;

// The constructor's array of raw header values uses the same indexes as this one.
constexpr std::array<const char*, 3> kHeaderKeys = {"format", "version", "exportedAt"};

// The value of a list key that is not a list: missing or of the wrong type.
void failList(std::optional<std::string_view> value, const KeyPath& path) {
  // A null counts as absent. The comparison is on raw JSON text, so the string "null", whose text
  // includes its quotes, is reported as not a list.
  if (!value || *value == "null") fail(path, "is missing.");
  fail(path, "is not a list.");
}

// An element of a list of records, or the message its position would give.
void requireRecord(std::string_view element, const KeyPath& path) {
  if (element == "null") fail(path, "is missing.");
  // The scanner has already accepted the element as JSON, so its first character is enough to tell
  // an object.
  if (!element.starts_with('{')) fail(path, "is not an object.");
}

// The returned element points into the parser's own memory: the parser must outlive it, and the
// next parse with the same parser invalidates it.
simdjson::dom::element parse(simdjson::dom::parser& parser, std::string_view text) {
  simdjson::dom::element root;
  if (const simdjson::error_code error = parser.parse(text.data(), text.size()).get(root);
      error != simdjson::SUCCESS) {
    throw DecodingError(std::string("The data is not valid JSON: ") +
                        simdjson::error_message(error));
  }
  return root;
}

}  // namespace

ExportManifestReader::ExportManifestReader(std::string json) : text_(std::move(json)) {
  JSONScanner scanner(text_);
  const KeyPath top;
  if (scanner.peek() != '{') {
    // Any JSON error comes before the complaint about the kind of value.
    scanner.value();
    scanner.expectEnd();
    fail(top, "");
  }

  // One pass over the outline. As with any object read here, the first of
  // two equal keys counts.
  std::array<std::optional<std::string_view>, kHeaderKeys.size()> header;
  // Unset means the key was not seen, "[" that its list was read, and other text is the raw value
  // of the wrong kind. The complaint about items and collections waits until the scan is over, so
  // that syntax errors are reported first.
  std::optional<std::string_view> itemsValue, collectionsValue, snapshotsValue;
  const auto readList = [&](std::optional<std::string_view>& value, std::vector<Span>& spans) {
    if (scanner.peek() != '[') {
      value = scanner.value();
      return;
    }
    // A complete JSON value is never a lone bracket, so this mark cannot be confused with scanned
    // text.
    value = "[";
    scanner.expect('[');
    if (scanner.consume(']')) return;
    do {
      // The offset below depends on value() returning a view into text_. In {"items":[{"a":1}]}
      // the element begins at 10 and has size 7.
      const std::string_view element = scanner.value();
      spans.push_back(
          Span{static_cast<std::size_t>(element.data() - text_.data()), element.size()});
    } while (scanner.consume(','));
    scanner.expect(']');
  };
  scanner.expect('{');
  if (!scanner.consume('}')) {
    do {
      const std::string key = scanner.string();
      scanner.expect(':');
      // A repeated key fails the second test and ends at the plain value() below, which drops it;
      // otherwise the spans of two lists would run together.
      if (key == "items" && !itemsValue) {
        readList(itemsValue, items_);
        continue;
      }
      if (key == "collections" && !collectionsValue) {
        readList(collectionsValue, collections_);
        continue;
      }
      if (key == "snapshots" && !snapshotsValue) {
        readList(snapshotsValue, snapshots_);
        if (snapshotsValue != "[") fail(KeyPath{&top, "snapshots"}, "is not a list.");
        continue;
      }
      bool taken = false;
      for (std::size_t i = 0; i < kHeaderKeys.size() && !taken; ++i) {
        if (key == kHeaderKeys[i] && !header[i]) {
          header[i] = scanner.value();
          taken = true;
        }
      }
      // Unknown keys are still scanned, both to move past them and to hold their values to JSON
      // syntax.
      if (!taken) scanner.value();
    } while (scanner.consume(','));
    scanner.expect('}');
  }
  scanner.expectEnd();

  // The header's values, put back into a small object for the field readers.
  std::string outline = "{";
  for (std::size_t i = 0; i < kHeaderKeys.size(); ++i) {
    if (!header[i]) continue;
    // The size test, unlike an index test, also places commas correctly when the first header key
    // is absent. A missing key is left out here so that required() reports it.
    if (outline.size() > 1) outline += ',';
    outline += '"';
    outline += kHeaderKeys[i];
    outline += "\":";
    outline += *header[i];
  }
  outline += '}';
  {
    simdjson::dom::parser parser;
    const SimdValue value(parse(parser, outline));
    ObjectReader<SimdValue> reader(value, top);
    reader.required("format", format_);
    reader.required("version", version_);
    reader.required("exportedAt", exportedAt_);
  }

  // An unset optional also differs from "[", so an absent list ends in failList too.
  if (itemsValue != "[") failList(itemsValue, KeyPath{&top, "items"});
  if (collectionsValue != "[") failList(collectionsValue, KeyPath{&top, "collections"});
}

std::optional<LibraryItem> ExportManifestReader::item(std::size_t index) const {
  // at() throws std::out_of_range for an index not below itemCount().
  const Span span = items_.at(index);
  const KeyPath top;
  const KeyPath itemsPath{&top, "items"};
  requireRecord(text(span), KeyPath{&itemsPath, {}, index, true});
  // The size is that of the raw text, so an oversized record is turned away before any decoding is
  // spent on it.
  if (span.size > limits::kItemRecordBytes) return std::nullopt;
  // Items go through the store's own item decoder, so an exported record is
  // read exactly as a stored one; its messages gain the item's position.
  try {
    return decodeItem(text(span));
  } catch (const DecodingError& error) {
    std::string message = error.what();
    const std::string lead = "The value for key \"";
    // For index 3, a complaint about key "title" becomes one about "items[3].title". Messages of
    // another form pass unchanged.
    if (message.starts_with(lead)) {
      message.insert(lead.size(), "items[" + std::to_string(index) + "].");
    }
    throw DecodingError(message);
  }
}

std::string ExportManifestReader::itemID(std::size_t index) const {
  return writtenID(index).value_or("items[" + std::to_string(index) + "]");
}

// Scans the record without decoding it, so an id can be had from a record that is oversized or
// does not decode. The first "id" settles the answer, even when it is not a string.
std::optional<std::string> ExportManifestReader::writtenID(std::size_t index) const {
  const std::string_view element = text(items_.at(index));
  if (!element.starts_with('{')) return std::nullopt;
  // The outline was scanned whole, so the record is well-formed JSON.
  JSONScanner record(element);
  record.expect('{');
  if (!record.consume('}')) {
    do {
      const std::string key = record.string();
      record.expect(':');
      if (key == "id") {
        if (record.peek() == '"') return record.string();
        return std::nullopt;
      }
      record.value();
    } while (record.consume(','));
  }
  return std::nullopt;
}

SkippedItem ExportManifestReader::skipped(std::size_t index, const DecodingError& error) const {
  SkippedItem skipped;
  skipped.index = index;
  skipped.id = writtenID(index);
  // item() names the key at fault from the list down: "items[3]" for the
  // entry itself, "items[3].attachments[0].id" for a key inside it.
  const std::string_view message = error.what();
  const std::string lead = "The value for key \"";
  // The closing bracket is part of the prefix, so entry 3 does not match a message about entry 30.
  const std::string entry = "items[" + std::to_string(index) + "]";
  const std::size_t keyEnd = message.find("\" ", lead.size());
  if (!message.starts_with(lead + entry) || keyEnd == std::string_view::npos) {
    skipped.problem = "could not be read: " + std::string(message);
    return skipped;
  }
  // From "items[3].title" followed by "is missing." the field becomes "title" and the problem "is
  // missing."; when the entry itself is at fault the field is empty.
  std::string_view key = message.substr(lead.size(), keyEnd - lead.size());
  key.remove_prefix(entry.size());
  if (key.starts_with('.')) key.remove_prefix(1);
  skipped.field = std::string(key);
  skipped.problem = std::string(message.substr(keyEnd + 2));
  return skipped;
}

std::vector<LibraryCollection> ExportManifestReader::collections() const {
  const KeyPath top;
  const KeyPath collectionsPath{&top, "collections"};
  // One parser serves the whole loop, so each record's fields must be copied out before the next
  // parse.
  simdjson::dom::parser parser;
  std::vector<LibraryCollection> collections;
  collections.reserve(collections_.size());
  for (std::size_t index = 0; index < collections_.size(); ++index) {
    const KeyPath path{&collectionsPath, {}, index, true};
    const std::string_view element = text(collections_[index]);
    requireRecord(element, path);
    const SimdValue record(parse(parser, element));
    ObjectReader<SimdValue> fields(record, path);
    LibraryCollection& collection = collections.emplace_back();
    fields.required("id", collection.id);
    fields.required("name", collection.name);
    fields.required("count", collection.count);
  }
  return collections;
}

ExportedSnapshot ExportManifestReader::snapshot(std::size_t index) const {
  const std::string position = "snapshots[" + std::to_string(index) + "]";
  // With exceptions off, bad JSON gives a discarded value, which is not an object, so the first
  // field() call reports it as a DecodingError.
  const nlohmann::json entry = nlohmann::json::parse(text(snapshots_.at(index)), nullptr, false);
  // Takes the type test as a member pointer and applies it before converting, since get_to alone
  // would turn a number of one kind into another. A failure names its place, such as
  // "snapshots[2].bytes".
  const auto field = [&](const char* key, auto& into, bool (nlohmann::json::*is)() const) {
    const auto found = entry.is_object() ? entry.find(key) : entry.end();
    if (!entry.is_object() || found == entry.end() || !((*found).*is)()) {
      throw DecodingError("The value for key \"" + position + "." + key +
                          "\" is missing or of the wrong type.");
    }
    found->get_to(into);
  };
  ExportedSnapshot snapshot;
  SnapshotRecord& record = snapshot.record;
  field("id", record.id, &nlohmann::json::is_string);
  field("item", record.itemID, &nlohmann::json::is_string);
  field("taken", record.taken, &nlohmann::json::is_number);
  // A whole number is required here: 12 passes and 12.0 does not, while "taken" accepts both.
  field("bytes", record.bytes, &nlohmann::json::is_number_integer);
  field("source", record.source, &nlohmann::json::is_string);
  field("file", record.file, &nlohmann::json::is_string);
  field("type", record.type, &nlohmann::json::is_string);
  field("text", snapshot.text, &nlohmann::json::is_string);
  return snapshot;
}

}  // namespace stowlet
