// A position in a sorted board listing: the sort key of the last item shown
// and its id (a keyset), written as opaque URL-safe text. The next page
// starts at the first item whose key comes after it, so items added or
// removed meanwhile neither repeat nor skip the others.
#pragma once

#include <optional>
#include <string>

#include "board/BoardQuery.h"

namespace stowlet {

struct BoardSortKey {
  // Compared in this order, each ascending: the order of every BoardSort
  // maps onto it (newest first stores negated times).
  int group = 0;
  double primary = 0;
  double secondary = 0;
  std::string text;
  std::string id;

  static BoardSortKey of(const LibraryItem& item, BoardSort sort);

  auto operator<=>(const BoardSortKey&) const = default;
  bool operator==(const BoardSortKey&) const = default;
};

// The cursor of a key under a sort, and back; decoding answers nullopt for
// text that is not a cursor of that sort.
std::string encodeCursor(BoardSort sort, const BoardSortKey& key);
std::optional<BoardSortKey> decodeCursor(BoardSort sort, const std::string& cursor);

}  // namespace stowlet
