/*
 * Runs each collection statement on the connection of the session it was given and opens no
 * transaction, so what exists or named reports holds for a later write only while that session
 * keeps the store's mutex.
 */
#include "database/CollectionTable.h"

#include "database/SQLiteDatabase.h"
#include "database/StoreStatements.h"
#include "support/NumberText.h"

namespace stowlet {

bool CollectionTable::exists(const std::string& id) {
  return !session_.db().rows("SELECT id FROM collections WHERE id=?", {id}).empty();
}

std::vector<LibraryCollection> CollectionTable::all() {
  std::vector<LibraryCollection> result;
  for (const SQLRow& row :
       session_.db().rows(session_.db().planned(statements::kCollectionCounts))) {
    // A count that does not parse as an integer is listed as 0.
    result.push_back(LibraryCollection{row[0], row[1], parseInteger(row[2]).value_or(0)});
  }
  return result;
}

std::optional<LibraryCollection> CollectionTable::named(const std::string& name) {
  // SQLite's NOCASE folds ASCII letters only: "Work" finds "work", but "É" does not find "é".
  const auto rows =
      session_.db().rows("SELECT id,name FROM collections WHERE name=? COLLATE NOCASE", {name});
  if (rows.empty()) return std::nullopt;
  return LibraryCollection{rows.front()[0], rows.front()[1], 0};
}

void CollectionTable::insert(const std::string& id, const std::string& name) {
  session_.db().execute("INSERT INTO collections(id,name) VALUES(?,?)", {id, name});
}

void CollectionTable::rename(const std::string& id, const std::string& name) {
  // An unknown id changes no row, and the caller is not told.
  session_.db().execute("UPDATE collections SET name=? WHERE id=?", {name, id});
}

std::vector<std::string> CollectionTable::memberIDs(const std::string& id) {
  std::vector<std::string> ids;
  for (const SQLRow& row :
       session_.db().rows("SELECT item_id FROM memberships WHERE collection_id=?", {id})) {
    ids.push_back(row.front());
  }
  return ids;
}

void CollectionTable::remove(const std::string& id) {
  // Session::write rebuilds memberships from an item's record, so records still naming this id
  // must be found through memberIDs and changed too.
  session_.db().execute("DELETE FROM collections WHERE id=?", {id});
}

}  // namespace stowlet
