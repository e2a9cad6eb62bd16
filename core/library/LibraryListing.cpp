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

ListingPage LibraryListing::page(const LibraryQuery& query,
                                 const std::optional<std::string>& cursor, std::size_t size) {
  size = std::max<std::size_t>(size, 1);
  std::optional<ListingCursor> after;
  if (cursor) after = ListingCursor::decode(*cursor, query.sort);
  // One row more than the page tells whether another page follows.
  const ListingStatement statement = pageStatement(query, after, size + 1);
  ListingPage page;
  page.items = store_.lock().load(
      statement.sql, SQLParams(statement.parameters.begin(), statement.parameters.end()));
  if (page.items.size() > size) {
    page.items.resize(size);
    page.next = ListingCursor::after(*page.items.back(), query.sort).encoded();
  }
  return page;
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

LibraryCounts LibraryListing::counts() {
  const auto rows = store_.lock().db().rows(
      "SELECT (SELECT COUNT(*) FROM items WHERE trashed IS NULL),(SELECT COUNT(*) FROM items "
      "WHERE trashed IS NULL AND favourite=1),(SELECT COUNT(*) FROM items WHERE trashed IS NOT "
      "NULL),(SELECT COUNT(*) FROM collections)");
  const SQLRow& row = rows.front();
  return LibraryCounts{parseInteger(row[0]).value_or(0), parseInteger(row[1]).value_or(0),
                       parseInteger(row[2]).value_or(0), parseInteger(row[3]).value_or(0)};
}

}  // namespace stowlet
