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

namespace stowlet {

inline constexpr std::size_t kDefaultPageSize = 200;
// Larger sizes are read as this: every item of any library.
inline constexpr std::size_t kMaximumPageSize = std::size_t{1} << 40;

struct ListingPage {
  std::vector<SharedItem> items;
  // Passed back for the next page; nullopt after the last page.
  std::optional<std::string> next;
  // For a search: the index of the first item that matched only in its
  // extra texts (a page's readable text, recognised text); the items from
  // there on follow every item that matched in its own fields.
  std::optional<std::size_t> textMatchesFrom;
};

// The most items in order that a search's page tests itself before it
// finds all matches first.
inline constexpr std::size_t kSearchWalkLimit = 4096;

}  // namespace stowlet
