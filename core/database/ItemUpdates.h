// Read-modify-write of several stored items at once, for edits that change
// the same thing in each.
#pragma once

#include <functional>

#include "database/LibraryStore.h"
#include "items/ItemIDs.h"

namespace stowlet {

// Re-reads each existing item of `ids`, applies `change` and writes it, all
// in one transaction; ids of missing items are passed over. A throw from
// `change` rolls every item back.
void updateItems(LibraryStore::Session& session, const ItemIDs& ids,
                 const std::function<void(LibraryItem&)>& change);
// The same in a session of its own.
void updateItems(LibraryStore& store, const ItemIDs& ids,
                 const std::function<void(LibraryItem&)>& change);

}  // namespace stowlet
