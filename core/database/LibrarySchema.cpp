/*
 * Holds the library's SQL schema as data: versioned steps, indexes and additive tables, each list
 * built once on first use and returned by reference. Nothing here runs a statement. The steps must
 * run in order, since later ones alter tables that step 1 creates, and each ends by setting
 * user_version to its own number. The indexes cover tables from the steps, so they come after
 * them; they and the additive tables use IF NOT EXISTS and leave the version alone.
 */
#include "database/LibrarySchema.h"

namespace stowlet {

// `column` is pasted into the SQL as it stands, so it must be an expression such as items.json or
// NEW.json. With attachments of kind pdf and gif, json_each yields two rows, the second matches
// and the result is 1. A missing or empty attachments array yields no rows and so 0, which suits
// the NOT NULL column has_visual.
std::string LibrarySchema::visualTest(const std::string& column) {
  return "EXISTS (SELECT 1 FROM json_each(" + column +
         ",'$.attachments') a WHERE json_extract(a.value,'$.kind') IN ('image','video','gif'))";
}

const std::vector<LibrarySchema::Step>& LibrarySchema::steps() {
  // In step 3 the columns are added before the UPDATE that fills them for existing rows; after
  // that the triggers derive them. items_derive_update fires only when a statement sets json, and
  // its own UPDATE sets other columns, so it does not set itself off. An item at rev 4 goes to 5
  // when its json is written, even with the same text, but stays at 4 when only favourite is set.
  // item_search has no trigger here, so its rows must be written and removed together with the
  // item's.
  static const std::vector<Step> kSteps = {
      {1,
       {
           // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one statement split over lines
           "CREATE TABLE items (id TEXT PRIMARY KEY, dedupe TEXT NOT NULL UNIQUE, title TEXT NOT "
           "NULL, source TEXT NOT NULL, captured REAL NOT NULL, favourite INTEGER NOT NULL DEFAULT "
           "0, trashed REAL, json TEXT NOT NULL)",
           "CREATE TABLE collections (id TEXT PRIMARY KEY, name TEXT NOT NULL COLLATE NOCASE "
           "UNIQUE)",
           "CREATE TABLE memberships (item_id TEXT NOT NULL REFERENCES items(id) ON DELETE "
           "CASCADE, collection_id TEXT NOT NULL REFERENCES collections(id) ON DELETE CASCADE, "
           "PRIMARY KEY(item_id,collection_id))",
           "CREATE VIRTUAL TABLE item_search USING fts5(item_id UNINDEXED, content, "
           "tokenize='unicode61 remove_diacritics 2')",
           "CREATE INDEX items_date ON items(captured)",
           "CREATE INDEX memberships_collection ON memberships(collection_id)",
           "CREATE TABLE inbox (request_id TEXT PRIMARY KEY, payload TEXT NOT NULL, state TEXT "
           "NOT NULL DEFAULT 'queued', attempts INTEGER NOT NULL DEFAULT 0, updated REAL NOT NULL, "
           "next_attempt REAL NOT NULL DEFAULT 0, error TEXT)",
           "PRAGMA user_version=1",
       }},
      {2,
       {
           "ALTER TABLE inbox ADD COLUMN result TEXT",
           "PRAGMA user_version=2",
       }},
      {3,
       {
           "ALTER TABLE items ADD COLUMN rev INTEGER NOT NULL DEFAULT 0",
           "ALTER TABLE items ADD COLUMN board_hidden REAL",
           "ALTER TABLE items ADD COLUMN has_visual INTEGER NOT NULL DEFAULT 0",
           "UPDATE items SET board_hidden=json_extract(json,'$.boardHiddenAt'),has_visual=" +
               visualTest("items.json"),
           "CREATE TRIGGER items_derive_insert AFTER INSERT ON items BEGIN UPDATE items SET "
           "board_hidden=json_extract(NEW.json,'$.boardHiddenAt'),has_visual=" +
               visualTest("NEW.json") + " WHERE id=NEW.id; END",
           "CREATE TRIGGER items_derive_update AFTER UPDATE OF json ON items BEGIN UPDATE items "
           "SET rev=NEW.rev+1,board_hidden=json_extract(NEW.json,'$.boardHiddenAt'),has_visual=" +
               visualTest("NEW.json") + " WHERE id=NEW.id; END",
           // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one statement split over lines
           "CREATE INDEX items_listing ON items(captured,id,rev,trashed,board_hidden,has_visual,"
           "favourite,source)",
           "CREATE INDEX items_trash ON items(id,trashed)",
           "PRAGMA user_version=3",
       }},
  };
  return kSteps;
}

const std::vector<LibrarySchema::Index>& LibrarySchema::indexes() {
  // IF NOT EXISTS goes by name alone: a changed definition under an old name would not reach
  // libraries that already have the index. countLibrary() names items_favourites and items_trashed
  // in INDEXED BY, so their names and conditions must stay in step with it. A trashed favourite is
  // in items_trashed only.
  static const std::vector<Index> kIndexes = {
      {"inbox_due", "CREATE INDEX IF NOT EXISTS inbox_due ON inbox(state,updated)"},
      {"inbox_updated", "CREATE INDEX IF NOT EXISTS inbox_updated ON inbox(updated)"},
      {"items_title", "CREATE INDEX IF NOT EXISTS items_title ON items(title COLLATE NOCASE,id)"},
      {"items_source", "CREATE INDEX IF NOT EXISTS items_source ON items(source,captured DESC,id)"},
      // Partial, and in the order of the capture time: a listing of the
      // favourites or of the trash walks its own in order, and is counted
      // from it; only those listings can use them, so the plans of all
      // others stay as they are.
      {"items_favourites",
       "CREATE INDEX IF NOT EXISTS items_favourites ON items(captured,id) WHERE favourite=1 AND "
       "trashed IS NULL"},
      {"items_trashed",
       "CREATE INDEX IF NOT EXISTS items_trashed ON items(captured,id) WHERE trashed IS NOT NULL"},
  };
  return kIndexes;
}

const std::vector<LibrarySchema::Index>& LibrarySchema::additiveTables() {
  // Order matters: an index or trigger follows the table it is made on. item_id has no foreign
  // key, so deleting an item leaves these rows until they are removed separately. The full-text
  // index keeps no copy of the text, so its 'delete' command must be given the old content to find
  // the terms to drop: changing row 7 from "red" to "blue" deletes 7 with "red", then inserts 7
  // with "blue".
  static const std::vector<Index> kTables = {
      {"item_snapshots",
       "CREATE TABLE IF NOT EXISTS item_snapshots(id TEXT PRIMARY KEY, item_id TEXT NOT NULL, "
       "taken REAL NOT NULL, bytes INTEGER NOT NULL, source TEXT NOT NULL, file TEXT NOT NULL, "
       "type TEXT NOT NULL)"},
      {"item_snapshots_item",
       "CREATE INDEX IF NOT EXISTS item_snapshots_item ON item_snapshots(item_id,taken)"},
      // An explicit integer key: the full-text index refers to rows by it,
      // and VACUUM keeps it where it may renumber an implicit rowid.
      {"item_texts",
       "CREATE TABLE IF NOT EXISTS item_texts(text_id INTEGER PRIMARY KEY, item_id TEXT NOT NULL, "
       "source TEXT NOT NULL, content TEXT NOT NULL, UNIQUE(item_id,source))"},
      // Over item_texts' content without a second copy of it; the triggers
      // keep it in step.
      {"item_text_search",
       "CREATE VIRTUAL TABLE IF NOT EXISTS item_text_search USING fts5(content, "
       "content='item_texts', content_rowid='text_id', tokenize='unicode61 remove_diacritics 2')"},
      {"item_texts_insert",
       "CREATE TRIGGER IF NOT EXISTS item_texts_insert AFTER INSERT ON item_texts BEGIN INSERT "
       "INTO item_text_search(rowid,content) VALUES(NEW.rowid,NEW.content); END"},
      {"item_texts_delete",
       "CREATE TRIGGER IF NOT EXISTS item_texts_delete AFTER DELETE ON item_texts BEGIN INSERT "
       "INTO item_text_search(item_text_search,rowid,content) VALUES('delete',OLD.rowid,"
       "OLD.content); END"},
      {"item_texts_update",
       "CREATE TRIGGER IF NOT EXISTS item_texts_update AFTER UPDATE ON item_texts BEGIN INSERT "
       "INTO item_text_search(item_text_search,rowid,content) VALUES('delete',OLD.rowid,"
       "OLD.content); INSERT INTO item_text_search(rowid,content) VALUES(NEW.rowid,NEW.content); "
       "END"},
  };
  return kTables;
}

}  // namespace stowlet
