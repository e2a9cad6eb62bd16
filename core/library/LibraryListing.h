// Reading the library as lists: the items of a query in its order, shared
// with the revision cache, whole or a page at a time, the thumbnails that
// stand for a collection, and how much the library holds.
// Works on the store under its mutex; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "items/LibraryItem.h"
#include "items/LibraryQuery.h"
#include "library/LibraryCounts.h"
#include "library/ListingPage.h"

namespace stowlet {

class LibraryStore;

class LibraryListing {
 public:
  // `searchWalkWindow` (tests make it small): how many items a search's page
  // tests one by one before it finds all matches first.
  explicit LibraryListing(LibraryStore& store, std::size_t searchWalkWindow = kSearchWalkWindow)
      : store_(store), walkWindow_(searchWalkWindow) {}

  // The matching items in the query's order, shared with the revision cache.
  // Everything at once, held in memory whatever the library's size: readers
  // that show a list use page().
  std::vector<SharedItem> items(const LibraryQuery& query);
  // Up to `size` items of the query from `cursor` (a page's `next`) on, in
  // the order of items(); only they are read. A cursor that this listing did
  // not give out is a StowletError.
  ListingPage page(const LibraryQuery& query, const std::optional<std::string>& cursor = {},
                   std::size_t size = kDefaultPageSize);
  // The same from a position that the caller made: the page starts just
  // after `after` (or at the start) in the query's order.
  ListingPage pageAfter(const LibraryQuery& query, const std::optional<ListingCursor>& after,
                        std::size_t size = kDefaultPageSize);
  // The thumbnail paths of the newest `limit` (at least 1) items of a
  // collection outside the trash whose first attachment has one.
  std::vector<std::string> coverThumbnails(const std::string& collectionID, std::int64_t limit);
  // Items, favourites and trashed items, and collections.
  LibraryCounts counts();

 private:
  // The first `wanted` items of a search found by walking the items in
  // order; nullopt when the query has no words, when older builds' search
  // rows make rowids unreliable, or when few items match (`sawMatches`
  // says whether any did).
  std::optional<std::vector<SharedItem>> walkedSearch(const LibraryQuery& query,
                                                      const std::optional<ListingCursor>& after,
                                                      std::size_t wanted, bool& sawMatches);

  // Whether the query's words match fewer than kRareMatches items; false
  // without words.
  bool isRare(const LibraryQuery& query);

  static constexpr std::size_t kRareMatches = 2000;

  LibraryStore& store_;
  std::size_t walkWindow_;
};

}  // namespace stowlet
