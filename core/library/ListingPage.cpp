#include "library/ListingPage.h"

#include "support/NumberText.h"

namespace stowlet {
namespace {

// Rows strictly after the cursor in the query's order. The first term of each
// is a plain range on the leading sort key, which the sort's index seeks to;
// the rest settles ties.
void addKeyset(ListingStatement& statement, std::string& conditions, const ListingCursor& after) {
  const std::string captured = numberText(after.captured);
  auto& params = statement.parameters;
  switch (after.sort) {
    case LibrarySort::newest:
      conditions += " AND i.captured<=? AND (i.captured<? OR i.id>?)";
      params.insert(params.end(), {captured, captured, after.id});
      break;
    case LibrarySort::oldest:
      conditions += " AND i.captured>=? AND (i.captured>? OR i.id>?)";
      params.insert(params.end(), {captured, captured, after.id});
      break;
    case LibrarySort::title:
      conditions +=
          " AND i.title>=? COLLATE NOCASE AND (i.title>? COLLATE NOCASE OR (i.title=? COLLATE "
          "NOCASE AND i.id>?))";
      params.insert(params.end(), {after.text, after.text, after.text, after.id});
      break;
    case LibrarySort::source:
      conditions +=
          " AND i.source>=? AND (i.source>? OR i.captured<? OR (i.captured=? AND i.id>?))";
      params.insert(params.end(), {after.text, after.text, captured, captured, after.id});
      break;
  }
}

}  // namespace

ListingStatement pageStatement(const LibraryQuery& query, const std::optional<ListingCursor>& after,
                               std::size_t limit) {
  ListingStatement statement = listingStatement(query);
  // The listing statement ends in its ORDER BY, and binds its parameters
  // before it; the keyset's go between.
  const std::size_t order = statement.sql.rfind(" ORDER BY ");
  std::string ordering = statement.sql.substr(order);
  statement.sql.resize(order);
  if (after) addKeyset(statement, statement.sql, *after);
  statement.sql += ordering + " LIMIT " + std::to_string(limit);
  return statement;
}

}  // namespace stowlet
