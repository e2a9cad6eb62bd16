// Reading the library as lists: the items of a query in its order, shared
// with the revision cache, whole or a page at a time, the thumbnails that
// stand for a collection, and how much the library holds.
// Works on the store under its mutex; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/LibraryCounts.h"
#include "database/Revision.h"
#include "items/LibraryItem.h"
#include "items/LibraryQuery.h"
#include "library/ListingCursor.h"
#include "library/ListingPage.h"

namespace stowlet {

class LibraryStore;

class LibraryListing {
 public:
  // `searchWalkLimit` (tests make it small): how many items a search's page
  // tests one by one before it finds all matches first. `broadMatches` and
  // `walkStretch` (tests make them small too): from how many matches a whole
  // listing walks its order in stretches instead of asking the index, and
  // how many rows one stretch tests.
  // `commonTexts` (tests make it small): from how many matching extra texts
  // a search's page walks its order testing each item's texts.
  explicit LibraryListing(LibraryStore& store, std::size_t searchWalkLimit = kSearchWalkLimit,
                          std::size_t broadMatches = kBroadMatches,
                          std::size_t walkStretch = kWalkStretch,
                          std::size_t commonTexts = kCommonTexts)
      : store_(store),
        walkLimit_(searchWalkLimit),
        broadMatches_(broadMatches),
        walkStretch_(walkStretch),
        commonTexts_(commonTexts) {}

  // The matching items in the query's order, shared with the revision cache;
  // for a search, the items that match in their own fields come first, then
  // those that match only in their extra texts, each part in that order.
  // Everything at once, held in memory whatever the library's size: readers
  // that show a list use page().
  std::vector<SharedItem> items(const LibraryQuery& query);
  // The revisions of items(), in the same order, none of them read: a long
  // listing is then read a batch at a time.
  std::vector<Revision> revisions(const LibraryQuery& query);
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
  // The first `wanted` items of a search after `after`.
  std::vector<SharedItem> searchPage(const LibraryQuery& query,
                                     const std::optional<ListingCursor>& after, std::size_t wanted);

  // Up to `wanted` items after `after` that match the search only in their
  // extra texts; none where the library lacks those tables.
  std::vector<SharedItem> textMatches(const LibraryQuery& query,
                                      const std::optional<ListingCursor>& after,
                                      std::optional<std::size_t> wanted);

  // The matches of words that most items hold, walked in stretches (items()).
  std::optional<std::vector<Revision>> broadMatches(const LibraryQuery& query);

  // Below this many matches a search's page takes them from the index.
  static constexpr std::size_t kRareMatches = 2000;
  // From this many matches, one statement over them holds the store long
  // enough (a few hundred ms) that a whole listing walks in stretches
  // instead; below it, the one statement is far quicker than a walk of
  // every item.
  static constexpr std::size_t kBroadMatches = 50000;
  // The rows one stretch of such a walk tests with the store held, and the
  // longest it holds the store (rows read from disk, or found by item id in
  // a library not yet healed, take far longer than cached ones).
  static constexpr std::size_t kWalkStretch = 20000;
  static constexpr std::chrono::milliseconds kStretchTime{20};
  // From this many matching extra texts, a search's page walks its order and
  // asks about each item's texts instead of gathering every match first.
  static constexpr std::size_t kCommonTexts = 5000;
  // The rows a search walks before it judges how often its words match.
  static constexpr std::size_t kFirstStretch = 1024;

  LibraryStore& store_;
  std::size_t walkLimit_;
  std::size_t broadMatches_;
  std::size_t walkStretch_;
  std::size_t commonTexts_;
};

}  // namespace stowlet
