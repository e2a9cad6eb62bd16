#include "library/ListingPage.h"

#include "support/NumberText.h"

namespace stowlet {
namespace {

// The search condition that listingStatement ends its conditions with; its
// match expression is the statement's last parameter.
constexpr std::string_view kMatchSet =
    " AND i.id IN (SELECT item_id FROM item_search WHERE item_search MATCH ?)";

// Rows strictly after the cursor in the query's order. The first term of each
// is a plain range on the leading sort key, which the sort's index seeks to;
// the rest settles ties.
void addKeyset(ListingStatement& statement, const ListingCursor& after) {
  const std::string captured = numberText(after.captured);
  auto& params = statement.parameters;
  std::string& sql = statement.sql;
  switch (after.sort) {
    case LibrarySort::newest:
      sql += " AND i.captured<=? AND (i.captured<? OR i.id>?)";
      params.insert(params.end(), {captured, captured, after.id});
      break;
    case LibrarySort::oldest:
      sql += " AND i.captured>=? AND (i.captured>? OR i.id>?)";
      params.insert(params.end(), {captured, captured, after.id});
      break;
    case LibrarySort::title:
      sql +=
          " AND i.title>=? COLLATE NOCASE AND (i.title>? COLLATE NOCASE OR (i.title=? COLLATE "
          "NOCASE AND i.id>?))";
      params.insert(params.end(), {after.text, after.text, after.text, after.id});
      break;
    case LibrarySort::source:
      sql += " AND i.source>=? AND (i.source>? OR i.captured<? OR (i.captured=? AND i.id>?))";
      params.insert(params.end(), {after.text, after.text, captured, captured, after.id});
      break;
  }
}

struct Parts {
  ListingStatement filtered;  // SELECT ... WHERE conditions and keyset, no ORDER BY
  std::string ordering;       // " ORDER BY ..."
  std::optional<std::string> match;
};

enum class MatchCondition { kept, lookedUp, takenOut };

// The listing statement of `query` cut before its ORDER BY, with the keyset
// added. Its search condition stays, or stays with a unary plus that keeps
// the id's index out of the plan (the items are then walked through the
// sort's index and the match set is only looked up), or is taken out.
Parts parts(const LibraryQuery& query, const std::optional<ListingCursor>& after,
            MatchCondition condition) {
  Parts result;
  result.filtered = listingStatement(query);
  std::string& sql = result.filtered.sql;
  const std::size_t order = sql.rfind(" ORDER BY ");
  result.ordering = sql.substr(order);
  sql.resize(order);
  if (sql.ends_with(kMatchSet)) {
    if (condition == MatchCondition::lookedUp) {
      sql.insert(sql.size() - kMatchSet.size() + std::string_view(" AND ").size(), "+");
    } else if (condition == MatchCondition::takenOut) {
      sql.resize(sql.size() - kMatchSet.size());
      result.match = result.filtered.parameters.back();
      result.filtered.parameters.pop_back();
    }
  }
  if (after) addKeyset(result.filtered, *after);
  return result;
}

}  // namespace

ListingStatement pageStatement(const LibraryQuery& query, const std::optional<ListingCursor>& after,
                               std::size_t limit, MatchOrder matchOrder) {
  Parts page = parts(
      query, after,
      matchOrder == MatchOrder::walkTheItems ? MatchCondition::lookedUp : MatchCondition::kept);
  page.filtered.sql += page.ordering + " LIMIT " + std::to_string(limit);
  return page.filtered;
}

std::optional<SearchWindow> searchWindow(const LibraryQuery& query,
                                         const std::optional<ListingCursor>& after,
                                         std::size_t window, std::size_t limit) {
  Parts page = parts(query, after, MatchCondition::takenOut);
  if (!page.match) return std::nullopt;
  const std::string head = "SELECT i.id,i.rev FROM";
  const std::string items =
      "WITH w AS (SELECT i.rowid AS r,i.id AS id,i.rev AS rev,i.captured AS captured,i.title AS "
      "title,i.source AS source FROM" +
      page.filtered.sql.substr(head.size()) + page.ordering + " LIMIT " + std::to_string(window) +
      ")";
  SearchWindow result;
  result.fill.sql = items +
                    " INSERT INTO temp.page_search(rowid,content) SELECT w.r,s.content "
                    "FROM w LEFT JOIN item_search s ON s.rowid=w.r AND s.item_id=w.id";
  result.fill.parameters = page.filtered.parameters;
  result.matches.sql = items +
                       " SELECT i.id,i.rev FROM w i WHERE i.r IN (SELECT rowid FROM "
                       "temp.page_search WHERE page_search MATCH ?)" +
                       page.ordering + " LIMIT " + std::to_string(limit);
  result.matches.parameters = std::move(page.filtered.parameters);
  result.matches.parameters.push_back(*page.match);
  return result;
}

}  // namespace stowlet
