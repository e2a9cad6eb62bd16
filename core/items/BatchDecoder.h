// Decodes many stored item records at once, spread over worker threads. Works
// on its own copies and touches no store state, so the store's mutex is not
// held while it runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "items/LibraryItem.h"

namespace stowlet {

// One stored record; `json` views text that the caller keeps alive while it
// is decoded.
struct StoredItemRow {
  std::string id;
  std::int64_t rev = 0;
  std::string_view json;
};

struct DecodedItemRow {
  std::string id;
  std::int64_t rev = 0;
  SharedItem item;
  std::size_t recordBytes = 0;  // the length of its JSON record
};

class BatchDecoder {
 public:
  // Slices of at least 256 rows; twice as many workers as processors. A
  // page of a listing (up to 200 rows, some 0.5 ms of decoding) stays on the
  // calling thread: starting workers, each with a fresh heap arena to fault
  // in, cost a short command more than they saved.
  static constexpr std::size_t kMinimumSlice = 256;

  // Decodes every row; the first failure stops the other workers and is
  // rethrown. Results are in no particular order.
  static std::vector<DecodedItemRow> decode(std::vector<StoredItemRow> rows);

  static std::size_t workerCount();
  static std::size_t sliceSize(std::size_t rowCount);
};

}  // namespace stowlet
