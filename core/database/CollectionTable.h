// The statements of the collections table and the collection side of the
// memberships. An item's own memberships are written with the item
// (Session::write); these read and change collections as such. Works on a
// held session; the caller opens a transaction where several must go
// together.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "database/LibraryStore.h"
#include "items/LibraryCollection.h"

namespace stowlet {

class CollectionTable {
 public:
  explicit CollectionTable(LibraryStore::Session& session) : session_(session) {}

  bool exists(const std::string& id);
  // Every collection by name, letter case ignored, with its count of items
  // outside the trash.
  std::vector<LibraryCollection> all();
  // The collection of that name, letter case ignored (its count left 0).
  std::optional<LibraryCollection> named(const std::string& name);
  void insert(const std::string& id, const std::string& name);
  void rename(const std::string& id, const std::string& name);
  // The ids of the items filed in the collection, in no particular order.
  std::vector<std::string> memberIDs(const std::string& id);
  // Deletes the collection's row; its members' records are the caller's.
  void remove(const std::string& id);

 private:
  LibraryStore::Session& session_;
};

}  // namespace stowlet
