#include "library/ListingPage.h"

#include "support/NumberText.h"

namespace stowlet {
namespace {

// The search condition that listingStatement ends its conditions with; its
// match expression is the statement's last parameter.
constexpr std::string_view kMatchSet =
    " AND i.id IN (SELECT item_id FROM item_search WHERE item_search MATCH ?)";
// The same where every search row sits at its item's rowid: a set of
// integers, which costs a fraction of a set of ids to build and to look up.
constexpr std::string_view kMatchSetByRowid =
    " AND i.rowid IN (SELECT rowid FROM item_search WHERE item_search MATCH ?)";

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
// added. Its search condition stays (by rowid when `byRowid`), or stays with
// a unary plus that keeps the key's index out of the plan (the items are
// then walked through the sort's index and the match set is only looked
// up), or is taken out.
Parts parts(const LibraryQuery& query, const std::optional<ListingCursor>& after,
            MatchCondition condition, bool byRowid) {
  Parts result;
  result.filtered = listingStatement(query);
  std::string& sql = result.filtered.sql;
  const std::size_t order = sql.rfind(" ORDER BY ");
  result.ordering = sql.substr(order);
  sql.resize(order);
  if (sql.ends_with(kMatchSet)) {
    sql.resize(sql.size() - kMatchSet.size());
    if (condition == MatchCondition::takenOut) {
      result.match = result.filtered.parameters.back();
      result.filtered.parameters.pop_back();
    } else {
      std::string match(byRowid ? kMatchSetByRowid : kMatchSet);
      if (condition == MatchCondition::lookedUp)
        match.insert(std::string_view(" AND ").size(), "+");
      sql += match;
    }
  }
  if (after) addKeyset(result.filtered, *after);
  return result;
}

}  // namespace

ListingStatement pageStatement(const LibraryQuery& query, const std::optional<ListingCursor>& after,
                               std::size_t limit, MatchOrder matchOrder, bool rowsAtItemRowids) {
  Parts page = parts(
      query, after,
      matchOrder == MatchOrder::walkTheItems ? MatchCondition::lookedUp : MatchCondition::kept,
      rowsAtItemRowids);
  page.filtered.sql += page.ordering + " LIMIT " + std::to_string(limit);
  return page.filtered;
}

std::optional<ListingStatement> searchWalkStatement(const LibraryQuery& query,
                                                    const std::optional<ListingCursor>& after) {
  Parts walk = parts(query, after, MatchCondition::takenOut, true);
  if (!walk.match) return std::nullopt;
  constexpr std::string_view head = "SELECT i.id,i.rev FROM items i";
  walk.filtered.sql.replace(0, head.size(),
                            "SELECT i.id,i.rev,s.content FROM items i LEFT JOIN item_search s ON "
                            "s.rowid=i.rowid AND s.item_id=i.id");
  walk.filtered.sql += walk.ordering;
  return walk.filtered;
}

}  // namespace stowlet
