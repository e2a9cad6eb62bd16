// What an import of an export folder did, and what a look at one local file
// found before it is imported. Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stowlet {

struct ImportResult {
  std::int64_t imported = 0;    // items written as new items
  std::int64_t duplicates = 0;  // items whose dedupe key the library already held
  std::int64_t partial = 0;     // among `imported`, the partial ones
  // "<exported item id>: <description>" for each item that could not be imported.
  std::vector<std::string> failures;

  bool operator==(const ImportResult&) const = default;
};

// A local file's identity and size, read before it is copied in.
struct ImportInspection {
  std::string digest;  // SHA-256, 64 lower-case hexadecimal digits
  std::int64_t size = 0;
};

}  // namespace stowlet
