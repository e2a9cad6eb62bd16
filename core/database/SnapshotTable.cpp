#include "database/SnapshotTable.h"

#include "database/SQLiteDatabase.h"
#include "support/NumberText.h"

namespace stowlet {
namespace {

// The time with every digit its double has: SQLite's own text of a REAL
// keeps 15, which would change a time read back.
constexpr const char* kColumns =
    "SELECT id,item_id,printf('%!.17g',taken),bytes,source,file,type FROM item_snapshots";

}  // namespace

bool SnapshotTable::present() {
  return !session_.db()
              .rows("SELECT 1 FROM sqlite_schema WHERE type='table' AND name='item_snapshots'")
              .empty();
}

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

std::vector<std::string> SnapshotTable::itemsWithout(const std::string& source) {
  const char* sql =
      present() ? "SELECT i.id FROM items i WHERE i.source=? AND i.trashed IS NULL AND NOT EXISTS "
                  "(SELECT 1 FROM item_snapshots s WHERE s.item_id=i.id) ORDER BY i.captured "
                  "DESC,i.id"
                : "SELECT i.id FROM items i WHERE i.source=? AND i.trashed IS NULL ORDER BY "
                  "i.captured DESC,i.id";
  std::vector<std::string> ids;
  for (const SQLRow& row : session_.db().rows(sql, {source})) ids.push_back(row[0]);
  return ids;
}

std::pair<std::int64_t, std::int64_t> SnapshotTable::totals() {
  if (!present()) return {0, 0};
  const auto rows = session_.db().rows(
      "SELECT count(*),coalesce(sum(bytes),0) FROM item_snapshots s WHERE EXISTS (SELECT 1 FROM "
      "items i WHERE i.id=s.item_id)");
  if (rows.empty()) return {0, 0};
  return {parseInteger(rows[0][0]).value_or(0), parseInteger(rows[0][1]).value_or(0)};
}

}  // namespace stowlet
