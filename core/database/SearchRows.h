// An item's row in the full-text table. This build writes it at the item's
// own rowid, so that it is found without a scan (item_id is not indexed) and a
// search can test one item by rowid. Rows that older builds wrote sit at any
// rowid and stay readable: each is found by its item id once, and replaced.
// A row of another item found at an item's rowid moves to the negative of its
// own item's rowid, where it is found without a scan.
#pragma once

#include <cstddef>
#include <string>

#include "database/SQLiteDatabase.h"

namespace stowlet {

class SearchRows {
 public:
  explicit SearchRows(SQLiteDatabase& db) : db_(db) {}

  // Writes the item's search text in place of its row. `inserting` says the
  // item is new, so no old row of it can exist. Expects the items row written
  // and a transaction open.
  void replace(const std::string& itemID, const std::string& content, bool inserting);
  // Deletes the item's row; call before deleting the items row.
  void remove(const std::string& itemID);
  // Moves up to `limit` rows that sit where this build never puts one (below
  // rowid 1, or past every item's rowid) to their items' rowids, each
  // occupant found there moving on to its own; rows of no item, and second
  // rows of an item, are dropped (the item's record is the truth). Once none
  // is left, sweeps the rows in rowid order, `limit` at a time and once per
  // library, for rows inside that range at another item's rowid or at none,
  // and moves them the same way. The number of rows handled; 0 once every
  // row is in its place and the sweep has gone through. Expects a
  // transaction open.
  std::size_t placeMisplaced(std::size_t limit);

 private:
  // The item's rowid as text; empty when there is no such item.
  std::string rowidOf(const std::string& itemID);
  // Deletes the item's row where this build puts it; false when not there.
  bool removeOwn(const std::string& rowid, const std::string& itemID);
  // Deletes every row of the item wherever it sits: found by item id through
  // the index on the table's content, not by reading every row.
  void removeAnywhere(const std::string& itemID);

  // Takes the row found at `rowid` home, unless a move of this batch did so.
  void placeAgain(std::string rowid, std::string itemID, std::string content);
  // One stretch of the sweep (placeMisplaced); the rows looked at, at least
  // 1 while it has not gone through, 0 after.
  std::size_t sweep(std::size_t limit);
  // Takes the row (itemID, content), already deleted from where it sat, to
  // its item's rowid, and the row found there to its own, and so on.
  void moveHome(std::string itemID, std::string content);

  SQLiteDatabase& db_;
};

}  // namespace stowlet
