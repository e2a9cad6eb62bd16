// How much the library holds, for a status line: a plain value, and the one
// statement that counts it from the items' and collections' indexes.
#pragma once

#include <cstdint>

#include "database/LibraryStore.h"

namespace stowlet {

struct LibraryCounts {
  std::int64_t items = 0;       // items outside the trash
  std::int64_t favourites = 0;  // favourites outside the trash
  std::int64_t trash = 0;       // items in the trash
  std::int64_t collections = 0;

  bool operator==(const LibraryCounts&) const = default;
};

// Every item from the narrowest index, the trash and the favourites from
// their own small ones: a fraction of one pass over the library.
LibraryCounts countLibrary(LibraryStore::Session& session);

}  // namespace stowlet
