#include "database/SearchRows.h"

#include "database/StoreStatements.h"

#include <optional>

namespace stowlet {

std::string SearchRows::rowidOf(const std::string& itemID) {
  const auto rows = db_.rows(statements::kItemRowid, {itemID});
  return rows.empty() ? std::string() : rows.front().front();
}

// Negative rowids are where rows of other items that sat at an item's rowid
// go: -(their own item's rowid) is free, and no automatic rowid reaches it.
bool SearchRows::removeOwn(const std::string& rowid, const std::string& itemID) {
  return db_.execute(statements::kDeleteSearchRow, {rowid, itemID}) > 0 ||
         db_.execute(statements::kDeleteSearchRow, {"-" + rowid, itemID}) > 0;
}

void SearchRows::replace(const std::string& itemID, const std::string& content, bool inserting) {
  const std::string rowid = rowidOf(itemID);
  if (rowid.empty()) return;
  std::optional<SQLRow> occupant;
  if (!removeOwn(rowid, itemID)) {
    if (!inserting) db_.execute(statements::kDeleteSearchRowsOfItem, {itemID});
    // An older build may have put another item's row at this rowid.
    if (auto rows = db_.rows(statements::kSearchRowAt, {rowid}); !rows.empty()) {
      occupant = std::move(rows.front());
      db_.execute(statements::kDeleteSearchRowAt, {rowid});
    }
  }
  db_.execute(statements::kInsertSearchRowAt, {rowid, itemID, content});
  if (!occupant || (*occupant)[0] == itemID) return;
  const std::string otherRowid = rowidOf((*occupant)[0]);
  if (otherRowid.empty() || !db_.rows(statements::kSearchRowAt, {"-" + otherRowid}).empty()) {
    // A row without its item, or a second row of one item (which only a
    // damaged library has): kept where an older build would put it.
    db_.execute(statements::kInsertSearchRow, {(*occupant)[0], (*occupant)[1]});
  } else {
    db_.execute(statements::kInsertSearchRowAt, {"-" + otherRowid, (*occupant)[0], (*occupant)[1]});
  }
}

void SearchRows::remove(const std::string& itemID) {
  const std::string rowid = rowidOf(itemID);
  if (rowid.empty() || !removeOwn(rowid, itemID)) {
    db_.execute(statements::kDeleteSearchRowsOfItem, {itemID});
  }
}

}  // namespace stowlet
