#include "database/SearchRows.h"

#include "database/StoreStatements.h"

#include <algorithm>
#include <optional>

namespace stowlet {
namespace {

constexpr std::size_t kSweepRowsPerMove = 10;

}  // namespace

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
  if (db_.execute(statements::kDeleteSearchRow, {rowid, itemID}) == 0) {
    // Its row moved aside (to minus its rowid) or sits where an older build
    // put it; either way another item's row may hold this rowid, and moves on.
    if (db_.execute(statements::kDeleteSearchRow, {"-" + rowid, itemID}) == 0 && !inserting) {
      removeAnywhere(itemID);
    }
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
  if (rowid.empty() || !removeOwn(rowid, itemID)) removeAnywhere(itemID);
}

void SearchRows::removeAnywhere(const std::string& itemID) {
  for (const SQLRow& row : db_.rows(statements::kSearchRowidsOfItem, {itemID})) {
    db_.execute(statements::kDeleteSearchRowAt, {row.front()});
  }
}

std::size_t SearchRows::placeMisplaced(std::size_t limit) {
  std::size_t handled = 0;
  for (const char* misplaced : {statements::kRowsBelowOne, statements::kRowsPastItems}) {
    if (handled >= limit) break;
    for (SQLRow& row : db_.rows(misplaced, {std::to_string(limit - handled)})) {
      ++handled;
      placeAgain(std::move(row[0]), std::move(row[1]), std::move(row[2]));
    }
  }
  if (handled < limit) handled += sweep(limit - handled);
  return handled;
}

void SearchRows::placeAgain(std::string rowid, std::string itemID, std::string content) {
  // An earlier move of this batch may have taken the row home already.
  const auto still = db_.rows(statements::kSearchRowAt, {rowid});
  if (still.empty() || still.front()[0] != itemID) return;
  db_.execute(statements::kDeleteSearchRowAt, {rowid});
  moveHome(std::move(itemID), std::move(content));
}

std::size_t SearchRows::sweep(std::size_t limit) {
  db_.execute(statements::kCreateSweep);
  const auto position = db_.rows(statements::kSweepPosition);
  if (position.empty()) db_.execute(statements::kStartSweep);
  const std::string from = position.empty() ? "1" : position.front().front();
  if (from == "-1") return 0;
  // Nearly every row it meets is in place and costs only its reading: it
  // looks at more rows than a batch moves.
  const std::size_t stretch = limit * kSweepRowsPerMove;
  const auto rows = db_.rows(statements::kSweepRows, {from, std::to_string(stretch)});
  for (const SQLRow& row : rows) {
    // Rows sitting at their own items' rowids stay; the others go home.
    if (row[3] != row[1]) placeAgain(row[0], row[1], row[2]);
  }
  // Past the last row looked at; done once a stretch comes back short.
  db_.execute(statements::kMoveSweep,
              {rows.size() < stretch ? "-1" : std::to_string(std::stoll(rows.back()[0]) + 1)});
  return std::max<std::size_t>(rows.size() / kSweepRowsPerMove, 1);
}

void SearchRows::moveHome(std::string itemID, std::string content) {
  // Each step puts one row at its item's own rowid for good, and rowids are
  // unique to their items, so the chain ends.
  while (true) {
    const std::string home = rowidOf(itemID);
    if (home.empty()) return;  // a row of no item
    std::optional<SQLRow> occupant;
    if (auto rows = db_.rows(statements::kSearchRowAt, {home}); !rows.empty()) {
      if (rows.front()[0] == itemID) return;  // the item's row is home already
      occupant = std::move(rows.front());
      db_.execute(statements::kDeleteSearchRowAt, {home});
    }
    db_.execute(statements::kInsertSearchRowAt, {home, itemID, content});
    if (!occupant) return;
    itemID = std::move((*occupant)[0]);
    content = std::move((*occupant)[1]);
  }
}

}  // namespace stowlet
