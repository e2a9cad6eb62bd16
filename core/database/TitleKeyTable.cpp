#include "database/TitleKeyTable.h"

#include <sqlite3.h>

#include <string>

#include "database/SQLiteDatabase.h"
#include "support/StowletError.h"
#include "support/TitleKey.h"

namespace stowlet {
namespace {

void titleKeyFunction(sqlite3_context* context, int, sqlite3_value** values) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
  if (text == nullptr) {
    sqlite3_result_null(context);
    return;
  }
  const std::string key =
      titleKey(std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(values[0]))));
  sqlite3_result_text(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

bool hasTable(SQLiteDatabase& db, const char* schema) {
  const std::string sql = std::string("SELECT 1 FROM ") + schema +
                          ".sqlite_schema WHERE type='table' AND name='item_title_keys'";
  return !db.rows(sql).empty();
}

// Plain SQL only: older builds fire these triggers on their own writes.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS item_title_keys (item_id TEXT PRIMARY KEY, key TEXT)",
    "CREATE INDEX IF NOT EXISTS item_title_keys_order ON item_title_keys(key,item_id)",
    // Only the keys still to be made: empty, and free to ask, nearly always.
    "CREATE INDEX IF NOT EXISTS item_title_keys_missing ON item_title_keys(item_id) WHERE key "
    "IS NULL",
    "CREATE TRIGGER IF NOT EXISTS item_title_keys_insert AFTER INSERT ON items BEGIN INSERT OR "
    "REPLACE INTO item_title_keys(item_id,key) VALUES(NEW.id,NULL); END",
    "CREATE TRIGGER IF NOT EXISTS item_title_keys_update AFTER UPDATE OF title ON items WHEN "
    "NEW.title IS NOT OLD.title BEGIN UPDATE item_title_keys SET key=NULL WHERE "
    "item_id=NEW.id; END",
    "CREATE TRIGGER IF NOT EXISTS item_title_keys_delete AFTER DELETE ON items BEGIN DELETE FROM "
    "item_title_keys WHERE item_id=OLD.id; END",
};

}  // namespace

void addTitleKeyFunction(sqlite3* connection) {
  sqlite3_create_function_v2(connection, "stowlet_title_key", 1,
                             SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                             &titleKeyFunction, nullptr, nullptr, nullptr);
}

void addTitleKeyTable(SQLiteDatabase& db) {
  if (!hasTable(db, "main")) {
    db.transaction([&db] {
      // Another process may have made it since the look above.
      if (hasTable(db, "main")) return;
      for (const char* statement : kSchema) db.execute(statement);
      db.execute(
          "INSERT OR REPLACE INTO item_title_keys(item_id,key) SELECT id,stowlet_title_key(title) "
          "FROM items");
    });
  }
}

void addTitleKeyTriggers(SQLiteDatabase& db) {
  // This connection's own writes get their keys at once, from triggers that
  // live in this connection alone (TEMP), so that no file holds a call of
  // this build's function: a row that the table's triggers leave without a
  // key is given one in the same statement.
  for (const char* event : {"INSERT", "UPDATE OF key"}) {
    db.execute(std::string("CREATE TEMP TRIGGER IF NOT EXISTS item_title_keys_fold_") +
               (event[0] == 'I' ? "insert" : "update") + " AFTER " + event +
               " ON main.item_title_keys WHEN NEW.key IS NULL BEGIN UPDATE item_title_keys "
               "SET key=stowlet_title_key((SELECT title FROM items WHERE id=NEW.item_id)) "
               "WHERE item_id=NEW.item_id; END");
  }
}

void bringTitleKeysUpToDate(LibraryStore::Session& session) {
  SQLiteDatabase& db = session.db();
  if (hasTable(db, "main")) {
    if (db.rows("SELECT 1 FROM item_title_keys WHERE key IS NULL LIMIT 1").empty()) return;
    try {
      db.transaction([&db] {
        db.execute(
            "UPDATE item_title_keys SET key=stowlet_title_key((SELECT title FROM items WHERE "
            "id=item_title_keys.item_id)) WHERE key IS NULL");
      });
    } catch (const StowletError&) {
      // A library this process may only read: those items come first.
    }
    return;
  }
  db.execute(
      "CREATE TEMP TABLE IF NOT EXISTS item_title_keys (item_id TEXT PRIMARY KEY, key TEXT)");
  db.execute(
      "CREATE INDEX IF NOT EXISTS temp.item_title_keys_order ON item_title_keys(key,item_id)");
  db.execute(
      "INSERT INTO temp.item_title_keys(item_id,key) SELECT id,stowlet_title_key(title) FROM "
      "items WHERE id NOT IN (SELECT item_id FROM temp.item_title_keys)");
}

}  // namespace stowlet
