// How much the library holds, for a status line. A plain value; any thread.
#pragma once

#include <cstdint>

namespace stowlet {

struct LibraryCounts {
  std::int64_t items = 0;       // items outside the trash
  std::int64_t favourites = 0;  // favourites outside the trash
  std::int64_t trash = 0;       // items in the trash
  std::int64_t collections = 0;

  bool operator==(const LibraryCounts&) const = default;
};

}  // namespace stowlet
