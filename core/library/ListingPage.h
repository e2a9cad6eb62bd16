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
// Larger sizes are read as this: every item of any library.
inline constexpr std::size_t kMaximumPageSize = std::size_t{1} << 40;

struct ListingPage {
  std::vector<SharedItem> items;
  // Passed back for the next page; nullopt after the last page.
  std::optional<std::string> next;
};

// The most items in order that a search's page tests itself before it
// finds all matches first.
inline constexpr std::size_t kSearchWalkWindow = 2048;

// How a search's page meets its match set: item by item from the matches
// (quick when few items match), or walking the items in order and looking
// each up in the matches (quick when a page's worth come early).
enum class MatchOrder { fromTheMatches, walkTheItems };

// The listing statement of `query` restricted to the rows after `after` (in
// the query's order: sort keys, then id) and limited to `limit` rows.
ListingStatement pageStatement(const LibraryQuery& query, const std::optional<ListingCursor>& after,
                               std::size_t limit,
                               MatchOrder matchOrder = MatchOrder::fromTheMatches);

// A search tested on a window of items: the first `window` items after
// `after` in order that the query's filters keep (its words aside). `fill`
// copies their search rows (found at their own rowids) into the connection's
// temp.page_search, where matching a few rows costs little whatever the
// library's size; `matches` then lists the window's items whose rows match,
// in order, at most `limit`.
struct SearchWindow {
  ListingStatement fill;
  ListingStatement matches;
};
// nullopt for a query without search words.
std::optional<SearchWindow> searchWindow(const LibraryQuery& query,
                                         const std::optional<ListingCursor>& after,
                                         std::size_t window, std::size_t limit);

}  // namespace stowlet
