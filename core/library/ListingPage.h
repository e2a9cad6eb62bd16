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
inline constexpr std::size_t kSearchWalkLimit = 4096;

// How a search's page meets its match set: item by item from the matches
// (quick when few items match), or walking the items in order and looking
// each up in the matches (quick when a page's worth come early).
enum class MatchOrder { fromTheMatches, walkTheItems };

// The listing statement of `query` restricted to the rows after `after` (in
// the query's order: sort keys, then id) and limited to `limit` rows. With
// `rowsAtItemRowids` (every search row sits at its item's rowid, as this
// build writes them) a search meets its matches by rowid.
ListingStatement pageStatement(const LibraryQuery& query, const std::optional<ListingCursor>& after,
                               std::size_t limit,
                               MatchOrder matchOrder = MatchOrder::fromTheMatches,
                               bool rowsAtItemRowids = false);

// For a page that tests a search's words itself (SearchMatcher): the items
// that the query's filters keep after `after`, in order, as (id, rev, text
// of the search row at the item's rowid, or NULL). nullopt for a query
// without search words.
std::optional<ListingStatement> searchWalkStatement(const LibraryQuery& query,
                                                    const std::optional<ListingCursor>& after);

}  // namespace stowlet
