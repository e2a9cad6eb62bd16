// Listing: one statement over the narrow listing index gives (id, rev) pairs;
// the items themselves come from the revision cache or one batch read.
#include "library/LibraryListing.h"

#include <algorithm>
#include <iterator>

#include "database/ItemTextTable.h"
#include "database/LibraryStore.h"
#include "database/Revision.h"
#include "database/SearchIndex.h"
#include "database/TitleKeyTable.h"
#include "library/ListingSQL.h"

namespace stowlet {

std::vector<SharedItem> LibraryListing::items(const LibraryQuery& query) {
  const std::vector<Revision> listed = revisions(query);
  return store_.lock().load(listed);
}

std::vector<Revision> LibraryListing::revisions(const LibraryQuery& query) {
  if (query.sort == LibrarySort::title) {
    auto session = store_.lock();
    bringTitleKeysUpToDate(session);
  }
  std::vector<Revision> found;
  if (std::optional<std::vector<Revision>> broad = broadMatches(query)) {
    found = std::move(*broad);
  } else {
    const ListingStatement statement = listingStatement(query);
    found = store_.lock().revisions(
        statement.sql, SQLParams(statement.parameters.begin(), statement.parameters.end()));
  }
  if (!searchExpression(query.search)) return found;
  auto session = store_.lock();
  if (!ItemTextTable(session).present()) return found;
  const MatchKey key = SearchIndex(session).rowsAtItemRowids() ? MatchKey::rowid : MatchKey::itemID;
  const ListingStatement statement = *textMatchStatement(query, std::nullopt, std::nullopt, key);
  std::vector<Revision> more = session.revisions(
      statement.sql, SQLParams(statement.parameters.begin(), statement.parameters.end()));
  found.insert(found.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
  return found;
}

std::vector<SharedItem> LibraryListing::textMatches(const LibraryQuery& query,
                                                    const std::optional<ListingCursor>& after,
                                                    std::optional<std::size_t> wanted) {
  if (!searchExpression(query.search)) return {};
  auto session = store_.lock();
  ItemTextTable texts(session);
  if (!texts.present()) return {};
  SearchIndex index(session);
  const bool placed = index.rowsAtItemRowids();
  const MatchKey key = placed ? MatchKey::rowid : MatchKey::itemID;
  // Words in many texts fill a page after a short walk of the items in
  // order, each text tested here; gathering their matches first would read
  // every one. Rare words are quicker gathered first. A whole listing
  // gathers them all anyway.
  if (wanted && placed && texts.matchesAtLeast(*searchExpression(query.search), commonTexts_)) {
    if (std::optional<SearchMatcher> matcher = index.matcher(searchTerms(query.search))) {
      const ListingStatement walk = *textWalkStatement(query, after);
      std::vector<Revision> found;
      std::size_t walked = 0;
      bool complete = true;
      session.walk(walk.sql, SQLParams(walk.parameters.begin(), walk.parameters.end()),
                   [&](std::string_view id, std::int64_t rev, std::string_view both) {
                     if (!found.empty() && found.back().id == id) return true;
                     const std::size_t cut = both.find(kTextWalkSeparator);
                     const std::string_view own = both.substr(0, cut);
                     const std::string_view text =
                         cut == std::string_view::npos ? std::string_view() : both.substr(cut + 1);
                     if (!matcher->matches(own) && matcher->matches(text)) {
                       found.push_back({std::string(id), rev});
                       if (found.size() >= *wanted) return false;
                     }
                     if (++walked >= walkLimit_) {
                       complete = false;
                       return false;
                     }
                     return true;
                   });
      if (complete) return session.load(found);
    }
  }
  const ListingStatement statement = *textMatchStatement(query, after, wanted, key);
  return session.load(statement.sql,
                      SQLParams(statement.parameters.begin(), statement.parameters.end()));
}

// Words that most items hold (a one-letter search) make the match set as
// large as the library: one statement over it runs for seconds at a million
// items, and holds the store all the while, so that every other request
// waits. Their matches are found instead by walking the query's order in
// stretches, each a fresh statement from where the last ended, testing the
// search rows' text; between stretches the store is free. Fewer matches
// keep the one statement, which finds them in the index far sooner than a
// walk of every item would. Nullopt when the query has no search, its words
// are not that broad, or the search rows neither sit at their items' rowids
// nor can be found by item id (an older library not yet prepared).
std::optional<std::vector<Revision>> LibraryListing::broadMatches(const LibraryQuery& query) {
  const std::optional<std::string> expression = searchExpression(query.search);
  if (!expression) return std::nullopt;
  std::vector<Revision> found;
  std::optional<ListingCursor> position;
  MatchKey key = MatchKey::rowid;
  for (;;) {
    auto session = store_.lock();
    SearchIndex index(session);
    if (!position) {
      if (!index.rowsAtItemRowids()) {
        if (!index.rowsFoundByItemID()) return std::nullopt;
        key = MatchKey::itemID;
      }
      if (!index.matchesAtLeast(*expression, broadMatches_)) return std::nullopt;
    }
    std::optional<SearchMatcher> matcher = index.matcher(searchTerms(query.search));
    if (!matcher) return std::nullopt;
    const ListingStatement walk = *searchWalkStatement(query, position, key);
    std::size_t walked = 0;
    bool reachedEnd = true;  // the statement ran out, not the stretch
    Revision last;
    const auto until = std::chrono::steady_clock::now() + kStretchTime;
    session.walk(walk.sql, SQLParams(walk.parameters.begin(), walk.parameters.end()),
                 [&](std::string_view id, std::int64_t rev, std::string_view text) {
                   last = {std::string(id), rev};
                   if (matcher->matches(text)) found.push_back(last);
                   // The clock is read every 64 rows only.
                   reachedEnd = ++walked < walkStretch_ &&
                                (walked % 64 != 0 || std::chrono::steady_clock::now() < until);
                   return reachedEnd;
                 });
    if (reachedEnd) return found;
    // The next stretch starts just after the last item walked.
    const std::vector<SharedItem> lastItem = session.load(std::vector<Revision>{last});
    if (lastItem.empty()) return found;
    position = ListingCursor::after(*lastItem.front(), query.sort);
  }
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
  if (query.sort == LibrarySort::title) {
    auto session = store_.lock();
    bringTitleKeysUpToDate(session);
  }
  ListingPage page;
  // One row more than the page tells whether another page follows.
  if (searchExpression(query.search)) {
    // The items that match in their own fields, then, once those are all
    // listed, the items that match only in their extra texts.
    const bool inTexts = after && after->inTexts;
    if (!inTexts) page.items = searchPage(query, after, size + 1);
    if (page.items.size() <= size) {
      const std::size_t own = page.items.size();
      std::vector<SharedItem> more =
          textMatches(query, inTexts ? after : std::nullopt, size + 1 - own);
      if (!more.empty()) page.textMatchesFrom = own;
      page.items.insert(page.items.end(), std::make_move_iterator(more.begin()),
                        std::make_move_iterator(more.end()));
    }
  } else {
    const ListingStatement statement = pageStatement(query, after, size + 1);
    page.items = store_.lock().load(
        statement.sql, SQLParams(statement.parameters.begin(), statement.parameters.end()));
  }
  if (page.items.size() > size) {
    page.items.resize(size);
    const bool lastInTexts = page.textMatchesFrom && *page.textMatchesFrom < size;
    page.next = ListingCursor::after(*page.items.back(), query.sort, lastInTexts).encoded();
    if (!lastInTexts) page.textMatchesFrom.reset();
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
  SearchIndex index(session);
  // Rows that older builds wrote may sit elsewhere than their items' rowids.
  const bool placed = index.rowsAtItemRowids();
  // Until they are home, the walk finds the rows by item id where an index
  // allows it.
  const bool walkable = placed || index.rowsFoundByItemID();
  const std::optional<std::string> expression = searchExpression(query.search);
  bool sawMatches = false;
  std::optional<SearchMatcher> matcher;
  if (walkable && wanted < walkLimit_) matcher = index.matcher(searchTerms(query.search));
  if (matcher) {
    const ListingStatement walk =
        *searchWalkStatement(query, after, placed ? MatchKey::rowid : MatchKey::itemID);
    // Past a first stretch, the walk goes on while its rate of matches would
    // fill the page within the limit. Before its first match it goes on to
    // the limit: words that the first items lack may still be common, and
    // then the index costs far more than the walk costs rare words.
    const std::size_t stretch = std::min(walkLimit_, kFirstStretch);
    std::vector<Revision> found;
    std::size_t walked = 0;
    bool complete = true;
    session.walk(walk.sql, SQLParams(walk.parameters.begin(), walk.parameters.end()),
                 [&](std::string_view id, std::int64_t rev, std::string_view text) {
                   ++walked;
                   if (matcher->matches(text)) {
                     found.push_back({std::string(id), rev});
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
  const bool common = sawMatches || index.matchesAtLeast(*expression, kRareMatches);
  const ListingStatement statement =
      pageStatement(query, after, wanted, common ? MatchUse::lookup : MatchUse::condition,
                    placed ? MatchKey::rowid : MatchKey::itemID);
  return session.load(statement.sql,
                      SQLParams(statement.parameters.begin(), statement.parameters.end()));
}

std::vector<std::string> LibraryListing::coverThumbnails(const std::string& collectionID,
                                                         std::int64_t limit) {
  LibraryQuery newest;
  newest.collectionID = collectionID;
  const ListingStatement statement = pageStatement(
      newest, std::nullopt, static_cast<std::size_t>(std::max<std::int64_t>(limit, 1)));
  const std::vector<SharedItem> items = store_.lock().load(
      statement.sql, SQLParams(statement.parameters.begin(), statement.parameters.end()));
  std::vector<std::string> paths;
  for (const SharedItem& item : items) {
    if (!item->attachments.empty() && item->attachments.front().thumbnailPath) {
      paths.push_back(*item->attachments.front().thumbnailPath);
    }
  }
  return paths;
}

LibraryCounts LibraryListing::counts() {
  auto session = store_.lock();
  return countLibrary(session);
}

}  // namespace stowlet
