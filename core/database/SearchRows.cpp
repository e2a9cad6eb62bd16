#include "database/SearchRows.h"

#include "database/StoreStatements.h"

namespace stowlet {

std::string SearchRows::rowidOf(const std::string& itemID) {
  const auto rows = db_.rows(statements::kItemRowid, {itemID});
  return rows.empty() ? std::string() : rows.front().front();
}

void SearchRows::replace(const std::string& itemID, const std::string& content, bool inserting) {
  const std::string rowid = rowidOf(itemID);
  if (rowid.empty()) return;
  if (db_.execute(statements::kDeleteSearchRow, {rowid, itemID}) == 0) {
    if (!inserting) db_.execute(statements::kDeleteSearchRowsOfItem, {itemID});
    // An older build may have put another item's row at this rowid: it moves
    // to a fresh rowid, where that item's next write finds it by its id.
    const auto occupant = db_.rows(statements::kSearchRowAt, {rowid});
    if (!occupant.empty()) {
      db_.execute(statements::kDeleteSearchRowAt, {rowid});
      if (occupant.front()[0] != itemID) {
        db_.execute(statements::kInsertSearchRow, {occupant.front()[0], occupant.front()[1]});
      }
    }
  }
  db_.execute(statements::kInsertSearchRowAt, {rowid, itemID, content});
}

void SearchRows::remove(const std::string& itemID) {
  const std::string rowid = rowidOf(itemID);
  if (rowid.empty() || db_.execute(statements::kDeleteSearchRow, {rowid, itemID}) == 0) {
    db_.execute(statements::kDeleteSearchRowsOfItem, {itemID});
  }
}

}  // namespace stowlet
