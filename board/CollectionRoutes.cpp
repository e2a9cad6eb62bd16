// Collections: the list with counts, making, renaming and removing one.
#include <nlohmann/json.hpp>

#include "board/BoardHandlers.h"
#include "board/BoardItemJSON.h"
#include "board/NaturalOrder.h"
#include "board/RequestBody.h"
#include "board/StampedAnswers.h"
#include "library/CollectionEdits.h"
#include "support/StowletError.h"
#include "support/Text.h"

#include <algorithm>

using nlohmann::json;

namespace stowlet::handlers {
namespace {

// The collections table compares names as SQLite's NOCASE does: ASCII
// letters folded, every other character as it is.
std::string nocase(const std::string& text) {
  return asciiLowercased(trimmed(text));
}

}  // namespace

// In the order people read numbered names in ("Trip 2" before "Trip 10").
BoardResponse listCollections(const BoardCall& call) {
  return BoardResponse::json(call.answers.answer(call.store, "collections", [&] {
    std::vector<LibraryCollection> collections = CollectionEdits(call.store).collections();
    std::stable_sort(collections.begin(), collections.end(),
                     [](const LibraryCollection& a, const LibraryCollection& b) {
                       return naturallyBefore(a.name, b.name);
                     });
    json list = json::array();
    for (const LibraryCollection& collection : collections) {
      list.push_back(collectionJSON(collection));
    }
    return list;
  }));
}

// The table holds one collection per name in any letter case; asking for
// "trips" beside "Trips" would quietly hand back the other one, so it is
// refused with a sentence. The very same name still returns that collection.
BoardResponse createCollection(const BoardCall& call) {
  const std::string name = requiredText(bodyObject(call.request), "name");
  CollectionEdits edits(call.store);
  const std::string wanted = nocase(name);
  for (const LibraryCollection& collection : edits.collections()) {
    if (nocase(collection.name) == wanted && collection.name != trimmed(name)) {
      throw StowletError("A collection named “" + collection.name +
                         "” already exists; names differing only in capitals are one name.");
    }
  }
  return BoardResponse::json(collectionJSON(edits.createCollection(name)), 201);
}

// Refuses, before renaming, a name another collection has (in any letter
// case) and a collection that is gone, each with its own sentence.
BoardResponse renameCollection(const BoardCall& call) {
  const std::string& id = call.wildcards.at(0);
  const std::string name = requiredText(bodyObject(call.request), "name");
  CollectionEdits edits(call.store);
  const std::string wanted = nocase(name);
  bool known = false;
  for (const LibraryCollection& collection : edits.collections()) {
    if (collection.id == id) {
      known = true;
    } else if (nocase(collection.name) == wanted) {
      throw StowletError("Another collection already has this name.");
    }
  }
  if (!known) throw StowletError("This collection no longer exists.");
  edits.renameCollection(id, name);
  return BoardResponse::json({{"ok", true}});
}

BoardResponse deleteCollection(const BoardCall& call) {
  CollectionEdits(call.store).deleteCollection(call.wildcards.at(0));
  return BoardResponse::json({{"ok", true}});
}

}  // namespace stowlet::handlers
