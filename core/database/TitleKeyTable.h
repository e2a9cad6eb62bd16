// The title order's keys (support/TitleKey) in a table of their own,
// item_title_keys(item_id, key), with an index in key order, so that a
// listing by title walks an index instead of sorting the library.
//
// Older builds know nothing of it, and must need nothing: the key cannot be
// an index on items with a collation or function of ours, which their writes
// would have to call. Triggers of plain SQL keep the table's rows in step
// with items whoever writes them, and mark a row's key as still to be made
// (NULL) when its item is new or its title changed; this build makes the
// missing keys before it lists by title. The items table and its indexes
// stay as they are.
#pragma once

#include "database/LibraryStore.h"

struct sqlite3;

namespace stowlet {

class SQLiteDatabase;

// Makes stowlet_title_key(text) known to one connection, for the statements
// this build runs (never for the schema, which older builds read).
void addTitleKeyFunction(sqlite3* connection);

// The table's name in the file's schema.
inline constexpr const char* kTitleKeyTableName = "item_title_keys";

// Creates the table, its indexes and its triggers when they are missing, and
// fills in every item's key; a library that has them is only read. Called
// when a writable library opens.
void addTitleKeyTable(SQLiteDatabase& db);
// Installs, for this connection alone, the TEMP triggers that give its own
// writes their keys at once. Called before the connection's first write.
void addTitleKeyTriggers(SQLiteDatabase& db);

// Makes the keys still to be made before a listing by title. A library that
// cannot be written, and has no table, gets one for this connection alone
// (a temporary table of the same name), filled with the items it lacks.
void bringTitleKeysUpToDate(LibraryStore::Session& session);

}  // namespace stowlet
