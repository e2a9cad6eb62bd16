/*
 * Turns statement results, read as text from the first row's first column, into yes or no answers,
 * and hands matching and row moves to SearchMatcher and SearchRows.
 */
#include "database/SearchIndex.h"

#include "database/SQLiteDatabase.h"
#include "database/SearchRows.h"
#include "database/StoreStatements.h"

namespace stowlet {

bool SearchIndex::rowsAtItemRowids() {
  const auto misplaced = session_.db().rows(statements::kSearchRowsMisplaced);
  return misplaced.empty() || misplaced.front().front() != "1";
}

bool SearchIndex::rowsFoundByItemID() {
  const auto present = session_.db().rows(statements::kSearchRowIndexPresent);
  return !present.empty() && present.front().front() == "1";
}

bool SearchIndex::matchesAtLeast(const std::string& expression, std::size_t bound) {
  const std::string limit = std::to_string(bound);
  const auto rows = session_.db().rows(statements::kCountMatchesUpTo, {expression, limit});
  // The count stops at the bound, so equality means at least that many: with bound 500, 800
  // matches read as "500".
  return !rows.empty() && rows.front().front() == limit;
}

std::size_t SearchIndex::placeMisplacedRows(std::size_t limit) {
  SQLiteDatabase& db = session_.db();
  // A throw midway rolls the whole batch back, so no row stays deleted without its reinsertion.
  return db.transaction([&] { return SearchRows(db).placeMisplaced(limit); });
}

std::optional<SearchMatcher> SearchIndex::matcher(const std::vector<std::string>& terms) {
  return SearchMatcher::make(session_.db(), terms);
}

}  // namespace stowlet
