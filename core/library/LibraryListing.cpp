// Listing: one statement over the narrow listing index gives (id, rev) pairs;
// the items themselves come from the revision cache or one batch read.
#include "library/LibraryListing.h"

#include <algorithm>

#include "database/LibraryStore.h"
#include "support/NumberText.h"

namespace stowlet {

std::vector<SharedItem> LibraryListing::items(const LibraryQuery& query) {
  const ListingStatement statement = listingStatement(query);
  const SQLParams params(statement.parameters.begin(), statement.parameters.end());
  return store_.lock().load(statement.sql, params);
}

std::vector<std::string> LibraryListing::coverThumbnails(const std::string& collectionID,
                                                         std::int64_t limit) {
  const auto rows = store_.lock().db().rows(
      "SELECT i.json FROM items i WHERE i.trashed IS NULL AND EXISTS (SELECT 1 FROM memberships "
      "m WHERE m.item_id=i.id AND m.collection_id=?) ORDER BY i.captured DESC,i.id LIMIT " +
          numberText(std::max<std::int64_t>(limit, 1)),
      {collectionID});
  std::vector<std::string> paths;
  for (const SQLRow& row : rows) {
    const LibraryItem item = decodeItem(row.front());
    if (!item.attachments.empty() && item.attachments.front().thumbnailPath) {
      paths.push_back(*item.attachments.front().thumbnailPath);
    }
  }
  return paths;
}

}  // namespace stowlet
