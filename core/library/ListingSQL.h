// The one home of listing SQL: what a query keeps (its filters, collection
// and search), in which order, from which position on. A statement is put
// together from those parts, never edited as text afterwards, so that a
// page, a search's walk and a whole listing differ only in the parts they
// choose. Only fixed fragments: every user value is a bound parameter.
// Plain functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "items/LibraryQuery.h"
#include "library/ListingCursor.h"

namespace stowlet {

// A statement's text and its parameters, in order.
struct ListingStatement {
  std::string sql;
  std::vector<std::string> parameters;
};

// How a statement uses the search words of its query.
enum class MatchUse {
  // The items among the matches: the planner may start from the match set.
  // Quick when few items match.
  condition,
  // Each item, walked in the sort's order, looked up in the match set (a
  // unary plus keeps the set's key from choosing the plan). Quick when a
  // page's worth of items match early.
  lookup,
  // No condition: every row carries the text of the search row at its item's
  // rowid (or NULL), and the caller tests the words itself (SearchMatcher).
  walkWithText,
};

// Where the statement finds a search row: by item id, which any library
// allows, or by rowid, which is quicker and right only where every search row
// sits at its item's rowid (as this build writes them).
enum class MatchKey { itemID, rowid };

struct ListingParts {
  MatchUse match = MatchUse::condition;
  MatchKey key = MatchKey::itemID;
  // Only the rows strictly after this position, in the query's order.
  std::optional<ListingCursor> after;
  std::optional<std::size_t> limit;
};

// The query's items as (id, rev) rows in its order (or, with
// MatchUse::walkWithText, (id, rev, search text)).
ListingStatement listingStatement(const LibraryQuery& query, const ListingParts& parts = {});

// The query's rows after `after`, at most `limit`: a page. With
// MatchKey::rowid a search meets its match set by rowid.
inline ListingStatement pageStatement(const LibraryQuery& query,
                                      const std::optional<ListingCursor>& after, std::size_t limit,
                                      MatchUse match = MatchUse::condition,
                                      MatchKey key = MatchKey::itemID) {
  return listingStatement(query, ListingParts{match, key, after, limit});
}

// For a page that tests a search's words itself: the items that the query's
// filters keep after `after`, in order, as (id, rev, text of the search row at
// the item's rowid, or NULL). nullopt for a query without search words.
std::optional<ListingStatement> searchWalkStatement(const LibraryQuery& query,
                                                    const std::optional<ListingCursor>& after);

// The items that the query's filters keep whose extra texts (item_texts)
// match its search words and whose own search row does not, after `after`,
// in order, at most `limit`, as (id, rev) rows: the second part of a search.
// nullopt for a query without search words.
std::optional<ListingStatement> textMatchStatement(const LibraryQuery& query,
                                                   const std::optional<ListingCursor>& after,
                                                   std::optional<std::size_t> limit, MatchKey key);

}  // namespace stowlet
