// A listing as the fronts ask for it: a part of the library in one of the
// orders of ListingVocabulary, of one kind of item or group of kinds, a page
// at a time. The orders the store keeps indexes for page through
// LibraryListing, reading only what the page needs (and what the kind
// passes over); the publication order goes through PublishedOrder. Works on
// the store under its mutex; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "items/LibraryItem.h"
#include "items/LibraryQuery.h"
#include "library/ListingPage.h"
#include "library/ListingVocabulary.h"

namespace stowlet {

class LibraryStore;

struct ListingRequest {
  // The filter, collection and search; its sort and content are set from
  // `sort` and `kind`.
  LibraryQuery query;
  ListingSort sort = ListingSort::newest;
  std::optional<KindFilter> kind;
};

class SortedListing {
 public:
  explicit SortedListing(LibraryStore& store) : store_(store) {}

  // Up to `size` items of the request from `cursor` (a page's `next`) on.
  // Throws StowletError for a cursor that this order did not give out.
  ListingPage page(const ListingRequest& request, const std::optional<std::string>& cursor,
                   std::size_t size);

  // True when `cursor` is one that a page in `sort` order gave out.
  static bool fits(ListingSort sort, const std::string& cursor);
  // The cursor of the page that starts just after `item` in `sort` order.
  static std::string cursorAfter(const LibraryItem& item, ListingSort sort);

 private:
  LibraryStore& store_;
};

}  // namespace stowlet
