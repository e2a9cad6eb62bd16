// Listing: one statement over the narrow listing index gives (id, rev) pairs;
// the items themselves come from the revision cache or one batch read.
#include "library/LibraryListing.h"

#include <algorithm>

#include "database/LibraryStore.h"
#include "database/SQLiteDatabase.h"
#include "database/StoreStatements.h"
#include "support/NumberText.h"

namespace stowlet {

std::vector<SharedItem> LibraryListing::items(const LibraryQuery& query) {
  const ListingStatement statement = listingStatement(query);
  const SQLParams params(statement.parameters.begin(), statement.parameters.end());
  return store_.lock().load(statement.sql, params);
}

ListingPage LibraryListing::page(const LibraryQuery& query,
                                 const std::optional<std::string>& cursor, std::size_t size) {
  std::optional<ListingCursor> after;
  if (cursor) after = ListingCursor::decode(*cursor, query.sort);
  return pageAfter(query, after, size);
}

ListingPage LibraryListing::pageAfter(const LibraryQuery& query,
                                      const std::optional<ListingCursor>& after, std::size_t size) {
  size = std::clamp<std::size_t>(size, 1, kMaximumPageSize);
  ListingPage page;
  auto load = [&](const ListingStatement& statement) {
    return store_.lock().load(statement.sql,
                              SQLParams(statement.parameters.begin(), statement.parameters.end()));
  };
  // One row more than the page tells whether another page follows.
  bool sawMatches = false;
  std::optional<std::vector<SharedItem>> walked = walkedSearch(query, after, size + 1, sawMatches);
  if (walked) {
    page.items = std::move(*walked);
  } else {
    // Walking the sort's index until a page of matches came by would cross
    // most of the library when the words are rare.
    const bool common = sawMatches || !isRare(query);
    page.items = load(pageStatement(
        query, after, size + 1, common ? MatchOrder::walkTheItems : MatchOrder::fromTheMatches));
  }
  if (page.items.size() > size) {
    page.items.resize(size);
    page.next = ListingCursor::after(*page.items.back(), query.sort).encoded();
  }
  return page;
}

// A search walks the items in order, a window at a time, and tests each
// window's search rows in a small full-text table of their own: the first
// page of words that match most items then costs a few hundred rows, not the
// whole match set. When the window holds few matches and more items follow,
// the words match few items, and finding them all first is the quicker way;
// `sawMatches` then tells whether the window held any (a page's worth will
// come early in the order) or none (the matches are rare).
std::optional<std::vector<SharedItem>> LibraryListing::walkedSearch(
    const LibraryQuery& query, const std::optional<ListingCursor>& after, std::size_t wanted,
    bool& sawMatches) {
  if (wanted >= walkWindow_ || !searchExpression(query.search)) return std::nullopt;
  auto session = store_.lock();
  SQLiteDatabase& db = session.db();
  // Rows that older builds wrote sit elsewhere than their items' rowids.
  const auto misplaced = db.rows(statements::kSearchRowsMisplaced);
  if (!misplaced.empty() && misplaced.front().front() == "1") return std::nullopt;
  db.execute(statements::kCreatePageSearch);
  // A small first window tells how often the words match; the next one is
  // sized from that rate to fill the page.
  std::size_t window = std::min({walkWindow_, wanted + wanted / 4 + 8, std::size_t{32}});
  for (;;) {
    const std::optional<SearchWindow> walk = searchWindow(query, after, window, wanted);
    if (!walk) return std::nullopt;
    db.execute(statements::kClearPageSearch);
    const auto walked = static_cast<std::size_t>(db.execute(
        walk->fill.sql, SQLParams(walk->fill.parameters.begin(), walk->fill.parameters.end())));
    std::vector<SharedItem> found =
        session.load(walk->matches.sql,
                     SQLParams(walk->matches.parameters.begin(), walk->matches.parameters.end()));
    if (found.size() >= wanted || walked < window) return found;
    sawMatches = !found.empty();
    // Fewer than one item in four matches: finding every match costs less
    // than the windows it would take to fill the page.
    if (window >= walkWindow_ || found.size() * 4 < window) return std::nullopt;
    const std::size_t enough = wanted * window / found.size() + wanted / 8 + 8;
    window = std::min(walkWindow_, std::max(enough, 2 * window));
  }
}

bool LibraryListing::isRare(const LibraryQuery& query) {
  const std::optional<std::string> expression = searchExpression(query.search);
  if (!expression) return false;
  const std::string bound = std::to_string(kRareMatches);
  const auto rows = store_.lock().db().rows(statements::kCountMatchesUpTo, {*expression, bound});
  return !rows.empty() && rows.front().front() != bound;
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
      // One pass over a covering index for the three item counts.
      "SELECT COUNT(*) FILTER (WHERE trashed IS NULL),COUNT(*) FILTER (WHERE trashed IS NULL AND "
      "favourite=1),COUNT(*) FILTER (WHERE trashed IS NOT NULL),(SELECT COUNT(*) FROM "
      "collections) FROM items");
  const SQLRow& row = rows.front();
  return LibraryCounts{parseInteger(row[0]).value_or(0), parseInteger(row[1]).value_or(0),
                       parseInteger(row[2]).value_or(0), parseInteger(row[3]).value_or(0)};
}

}  // namespace stowlet
