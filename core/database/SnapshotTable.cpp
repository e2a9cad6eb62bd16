/*
 * Stores and reads the rows of item_snapshots through the session's database. The listings and
 * find share one SELECT, to which each adds its own condition and order. Reads and deletions first
 * ask whether the table exists and otherwise return nothing or do nothing; insert doesn't ask, so
 * it needs the table to be there.
 */
#include "database/SnapshotTable.h"

#include "database/SQLiteDatabase.h"
#include "support/NumberText.h"

namespace stowlet {
namespace {

// read() takes the columns by position, so their order here must match its row[0] to row[6].
constexpr const char* kColumns =
    "SELECT id,item_id,taken,bytes,source,file,type FROM item_snapshots";

}  // namespace

bool SnapshotTable::present() {
  return !session_.db()
              .rows("SELECT 1 FROM sqlite_schema WHERE type='table' AND name='item_snapshots'")
              .empty();
}

// `where` is appended to the SQL as it stands, so it starts with a space and may hold an alias or
// just an ORDER BY; values belong in `params`. A byte count that doesn't parse is read as 0.
std::vector<SnapshotRecord> SnapshotTable::read(const char* where, const SQLParams& params) {
  std::vector<SnapshotRecord> records;
  if (!present()) return records;
  for (const SQLRow& row : session_.db().rows(std::string(kColumns) + where, params)) {
    SnapshotRecord record;
    record.id = row[0];
    record.itemID = row[1];
    record.taken = parseDouble(row[2]);
    record.bytes = parseInteger(row[3]).value_or(0);
    record.source = row[4];
    record.file = row[5];
    record.type = row[6];
    records.push_back(std::move(record));
  }
  return records;
}

void SnapshotTable::insert(const SnapshotRecord& record) {
  session_.db().execute(
      "INSERT INTO item_snapshots(id,item_id,taken,bytes,source,file,type) VALUES(?,?,?,?,?,?,?)",
      {record.id, record.itemID, numberText(record.taken), numberText(record.bytes), record.source,
       record.file, record.type});
}

// Snapshots with the same time are ordered by id, which keeps the order stable between calls.
std::vector<SnapshotRecord> SnapshotTable::forItem(const std::string& itemID) {
  return read(" WHERE item_id=? ORDER BY taken,id", {itemID});
}

std::optional<SnapshotRecord> SnapshotTable::find(const std::string& id) {
  std::vector<SnapshotRecord> found = read(" WHERE id=?", {id});
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::vector<SnapshotRecord> SnapshotTable::all() {
  return read(" ORDER BY item_id,taken,id");
}

// The leading "s" becomes the alias of item_snapshots, which the subquery needs to name the outer
// row's item_id.
std::vector<SnapshotRecord> SnapshotTable::orphaned() {
  return read(
      " s WHERE NOT EXISTS (SELECT 1 FROM items i WHERE i.id=s.item_id) ORDER BY item_id,taken,id");
}

void SnapshotTable::remove(const std::string& id) {
  if (present()) session_.db().execute("DELETE FROM item_snapshots WHERE id=?", {id});
}

void SnapshotTable::removeItem(const std::string& itemID) {
  if (present()) session_.db().execute("DELETE FROM item_snapshots WHERE item_id=?", {itemID});
}

// Leaves out the rows that orphaned() returns: snapshots of 100 and 200 bytes of an existing item
// and one of 50 of a deleted item give {2, 300}. The sum over no rows is NULL, which coalesce
// turns into 0.
std::pair<std::int64_t, std::int64_t> SnapshotTable::totals() {
  if (!present()) return {0, 0};
  const auto rows = session_.db().rows(
      "SELECT count(*),coalesce(sum(bytes),0) FROM item_snapshots s WHERE EXISTS (SELECT 1 FROM "
      "items i WHERE i.id=s.item_id)");
  if (rows.empty()) return {0, 0};
  return {parseInteger(rows[0][0]).value_or(0), parseInteger(rows[0][1]).value_or(0)};
}

}  // namespace stowlet
