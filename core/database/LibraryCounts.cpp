/*
 * Counts items, favourites, trash and collections with one statement of four subqueries, which
 * yields a single row, and turns its text columns into numbers.
 */
#include "database/LibraryCounts.h"

#include "database/SQLiteDatabase.h"
#include "support/NumberText.h"

namespace stowlet {

LibraryCounts countLibrary(LibraryStore::Session& session) {
  SQLiteDatabase& db = session.db();
  const auto rows = db.rows(db.planned(
      "SELECT (SELECT COUNT(*) FROM items),(SELECT COUNT(*) FROM items INDEXED BY items_favourites "
      "WHERE favourite=1 AND trashed IS NULL),(SELECT COUNT(*) FROM items INDEXED BY "
      "items_trashed WHERE trashed IS NOT NULL),(SELECT COUNT(*) FROM collections)"));
  const SQLRow& row = rows.front();
  const std::int64_t trashed = parseInteger(row[2]).value_or(0);
  // The first count includes the trash, so it is taken off: 120 rows with 20 trashed give 100
  // items.
  return LibraryCounts{parseInteger(row[0]).value_or(0) - trashed, parseInteger(row[1]).value_or(0),
                       trashed, parseInteger(row[3]).value_or(0)};
}

}  // namespace stowlet
