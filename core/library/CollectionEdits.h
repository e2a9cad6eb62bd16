// Collections, favourites, trash, the main board, tags, notes and permanent
// deletion. Every edit reads the item, changes its record and writes it back
// whole in a transaction, so the JSON, the copied columns, the search row and
// the memberships change together. Works on the store under its mutex; any
// thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "database/LibraryStore.h"
#include "items/ItemIDs.h"
#include "items/LibraryCollection.h"

namespace stowlet {

// The fields an edit gives; the others stay as they are.
struct MetadataChange {
  std::optional<std::string> title;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> notes;
};

class CollectionEdits {
 public:
  explicit CollectionEdits(LibraryStore& store) : store_(store) {}

  // Every collection by name (letter case ignored) with its count of items
  // outside the trash.
  std::vector<LibraryCollection> collections();
  // The collection of that name (letter case ignored), made when missing.
  // Throws StowletError for an empty or over-long name.
  LibraryCollection createCollection(const std::string& name);
  // As above, then moves `moving` into it (see move), in one transaction.
  LibraryCollection createCollection(const std::string& name, const ItemIDs& moving,
                                     const std::optional<std::string>& from);
  void renameCollection(const std::string& id, const std::string& name);
  // Removes the collection from its members (members left in none return to
  // the main board) and deletes it.
  void deleteCollection(const std::string& id);
  void setFavourite(const ItemIDs& ids, bool value);
  void setTrashed(const ItemIDs& ids, bool value);
  void setBoardVisible(const ItemIDs& ids, bool value);
  // Adds the items to the collection, or takes them out (an item left in no
  // collection returns to the main board).
  void assign(const ItemIDs& ids, const std::string& collectionID, bool add);
  // Files the items outside the trash into `to` (out of `from`) and off the
  // main board.
  void move(const ItemIDs& ids, const std::string& to, const std::optional<std::string>& from);
  // Throws StowletError, changing nothing, when an item would hold more
  // tags than it keeps.
  void addTags(const ItemIDs& ids, const std::vector<std::string>& tags);
  // Takes the tags off the items, letter case and surrounding space ignored.
  void removeTags(const ItemIDs& ids, const std::vector<std::string>& tags);
  void updateMetadata(const std::string& id, const std::string& title,
                      const std::vector<std::string>& tags, const std::string& notes);
  // Changes only the title or the notes given, within the same limits.
  void updateMetadata(const std::string& id, const std::optional<std::string>& title,
                      const std::optional<std::string>& notes);
  // Changes only the fields `change` gives, read and written under one hold
  // of the store, so that an edit of the title never writes back tags that
  // another edit changed meanwhile. False when the item is gone. Throws
  // StowletError for more tags than an item keeps.
  bool updateMetadata(const std::string& id, const MetadataChange& change);
  // Deletes trashed items with their files; others are left alone.
  void permanentlyDelete(const ItemIDs& ids);

  // For operations of other subsystems that already hold the session.
  static std::vector<LibraryCollection> collections(LibraryStore::Session& session);
  static LibraryCollection createCollection(LibraryStore::Session& session,
                                            const std::string& name);

 private:
  void moveItems(LibraryStore::Session& session, const ItemIDs& ids, const std::string& to,
                 const std::optional<std::string>& from);

  LibraryStore& store_;
};

}  // namespace stowlet
