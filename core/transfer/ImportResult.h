// What an import of an export folder did, and what a look at one local file
// found before it is imported. Plain values; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stowlet {

// An exported item left out because its record holds a field this library
// cannot take as it stands (a value of the wrong type, a time out of range,
// an address that is not http or https...). Nothing of it was written.
struct SkippedItem {
  std::size_t index = 0;          // its place in the export's list of items, from 0
  std::optional<std::string> id;  // its "id" as written, when that is text
  // The key at fault inside the record, as "attachments[0].id"; empty when
  // the entry as a whole is at fault.
  std::string field;
  std::string problem;  // what is wrong, as the rest of a sentence: "is not text."

  // One sentence for people: which item, which field, what is wrong.
  std::string sentence() const;

  bool operator==(const SkippedItem&) const = default;
};

struct ImportResult {
  std::int64_t imported = 0;    // items written as new items
  std::int64_t duplicates = 0;  // items whose dedupe key the library already held
  std::int64_t partial = 0;     // among `imported`, the partial ones
  // "<exported item id>: <description>" for each item that could not be imported.
  std::vector<std::string> failures;
  // The items whose records were refused, in the export's order.
  std::vector<SkippedItem> skipped;

  bool operator==(const ImportResult&) const = default;
};

// A local file's identity and size, read before it is copied in.
struct ImportInspection {
  std::string digest;  // SHA-256, 64 lower-case hexadecimal digits
  std::int64_t size = 0;
};

}  // namespace stowlet
