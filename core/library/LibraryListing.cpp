// Listing: one statement over the narrow listing index gives (id, rev) pairs;
// the items themselves come from the revision cache or one batch read.
#include "library/LibraryListing.h"

#include <algorithm>

#include "database/LibraryStore.h"
#include "database/SQLiteDatabase.h"
#include "database/SearchMatcher.h"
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
  // One row more than the page tells whether another page follows.
  if (searchExpression(query.search)) {
    page.items = searchPage(query, after, size + 1);
  } else {
    const ListingStatement statement = pageStatement(query, after, size + 1);
    page.items = store_.lock().load(
        statement.sql, SQLParams(statement.parameters.begin(), statement.parameters.end()));
  }
  if (page.items.size() > size) {
    page.items.resize(size);
    page.next = ListingCursor::after(*page.items.back(), query.sort).encoded();
  }
  return page;
}

// A search's page first walks the items in order and tests each one's search
// row itself: words that match most items fill a page after a few hundred
// rows, where asking the index for their matches would list most of the
// library. When the matches come too rarely to fill the page within the
// walk's limit, the index finds them: walking the sort's index and looking
// each item up in the match set when the words are common, or taking the
// matches one by one when they are rare.
std::vector<SharedItem> LibraryListing::searchPage(const LibraryQuery& query,
                                                   const std::optional<ListingCursor>& after,
                                                   std::size_t wanted) {
  auto session = store_.lock();
  SQLiteDatabase& db = session.db();
  // Rows that older builds wrote may sit elsewhere than their items' rowids.
  const auto misplaced = db.rows(statements::kSearchRowsMisplaced);
  const bool placed = misplaced.empty() || misplaced.front().front() != "1";
  const std::optional<std::string> expression = searchExpression(query.search);
  bool sawMatches = false;
  std::optional<SearchMatcher> matcher;
  if (placed && wanted < walkLimit_) matcher = SearchMatcher::make(db, searchTerms(query.search));
  if (matcher) {
    const ListingStatement walk = *searchWalkStatement(query, after);
    // Past a first stretch, the walk goes on while its rate of matches would
    // fill the page within the limit. Before its first match it goes on to
    // the limit: words that the first items lack may still be common, and
    // then the index costs far more than the walk costs rare words.
    const std::size_t stretch = std::min(walkLimit_, kFirstStretch);
    std::vector<Revision> found;
    std::size_t walked = 0;
    bool complete = true;
    db.eachWhile(walk.sql, SQLParams(walk.parameters.begin(), walk.parameters.end()),
                 [&](const SQLiteDatabase::RowView& row) {
                   ++walked;
                   if (matcher->matches(row.text(2))) {
                     found.push_back({std::string(row.text(0)), row.integer(1)});
                     if (found.size() >= wanted) return false;
                   }
                   const bool tooRare =
                       found.empty()
                           ? walked >= walkLimit_
                           : walked >= stretch && found.size() * walkLimit_ < wanted * walked;
                   if (tooRare) {
                     complete = false;
                     return false;
                   }
                   return true;
                 });
    if (complete) return session.load(found);
    sawMatches = !found.empty();
  }
  bool common = sawMatches;
  if (!common) {
    const std::string bound = std::to_string(kRareMatches);
    const auto rows = db.rows(statements::kCountMatchesUpTo, {*expression, bound});
    common = !rows.empty() && rows.front().front() == bound;
  }
  const ListingStatement statement = pageStatement(
      query, after, wanted, common ? MatchOrder::walkTheItems : MatchOrder::fromTheMatches, placed);
  return session.load(statement.sql,
                      SQLParams(statement.parameters.begin(), statement.parameters.end()));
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
  // Every item from the narrowest index, the trash and the favourites from
  // their own small ones: a fraction of one pass over the library.
  const auto rows = store_.lock().db().rows(
      "SELECT (SELECT COUNT(*) FROM items),(SELECT COUNT(*) FROM items INDEXED BY items_favourites "
      "WHERE favourite=1 AND trashed IS NULL),(SELECT COUNT(*) FROM items INDEXED BY "
      "items_trashed WHERE trashed IS NOT NULL),(SELECT COUNT(*) FROM collections)");
  const SQLRow& row = rows.front();
  const std::int64_t trashed = parseInteger(row[2]).value_or(0);
  return LibraryCounts{parseInteger(row[0]).value_or(0) - trashed, parseInteger(row[1]).value_or(0),
                       trashed, parseInteger(row[3]).value_or(0)};
}

}  // namespace stowlet
