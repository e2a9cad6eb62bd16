// One page of a listing, for readers that show a library a page at a time
// (the command line, the board): the items of a query in its order from a
// cursor on, and the cursor of the page after. Only the page's items are
// read and cached, whatever the library's size.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "items/LibraryItem.h"
#include "items/LibraryQuery.h"
#include "library/ListingCursor.h"

namespace stowlet {

inline constexpr std::size_t kDefaultPageSize = 200;

struct ListingPage {
  std::vector<SharedItem> items;
  // Passed back for the next page; nullopt after the last page.
  std::optional<std::string> next;
};

// The listing statement of `query` restricted to the rows after `after` (in
// the query's order: sort keys, then id) and limited to `limit` rows.
ListingStatement pageStatement(const LibraryQuery& query, const std::optional<ListingCursor>& after,
                               std::size_t limit);

}  // namespace stowlet
