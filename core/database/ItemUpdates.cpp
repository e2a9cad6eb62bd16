/*
 * Applies one caller-supplied edit to a list of stored items; the store overload holds a single
 * session for the whole run and leaves the work to the session overload.
 */
#include "database/ItemUpdates.h"

#include "database/SQLiteDatabase.h"
#include "items/LibraryItem.h"

namespace stowlet {

void updateItems(LibraryStore::Session& session, const ItemIDs& ids,
                 const std::function<void(LibraryItem&)>& change) {
  session.db().transaction([&] {
    for (const std::string& id : ids) {
      std::optional<LibraryItem> current = session.item(id);
      if (!current) continue;
      change(*current);
      // False asks for an update, since the row was just read.
      session.write(*current, false);
    }
  });
}

void updateItems(LibraryStore& store, const ItemIDs& ids,
                 const std::function<void(LibraryItem&)>& change) {
  LibraryStore::Session session = store.lock();
  updateItems(session, ids, change);
}

}  // namespace stowlet
