// Reading the library as lists: the items of a query in its order, shared
// with the revision cache, and the thumbnails that stand for a collection.
// Works on the store under its mutex; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "items/LibraryItem.h"
#include "items/LibraryQuery.h"

namespace stowlet {

class LibraryStore;

class LibraryListing {
 public:
  explicit LibraryListing(LibraryStore& store) : store_(store) {}

  // The matching items in the query's order, shared with the revision cache.
  std::vector<SharedItem> items(const LibraryQuery& query);
  // The thumbnail paths of the newest `limit` (at least 1) items of a
  // collection outside the trash whose first attachment has one.
  std::vector<std::string> coverThumbnails(const std::string& collectionID, std::int64_t limit);

 private:
  LibraryStore& store_;
};

}  // namespace stowlet
