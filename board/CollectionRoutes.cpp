// Collections: the list with counts, making, renaming and removing one.
#include <nlohmann/json.hpp>

#include "board/BoardHandlers.h"
#include "board/BoardItemJSON.h"
#include "board/RequestBody.h"
#include "library/CollectionEdits.h"
#include "support/StowletError.h"
#include "support/Text.h"

using nlohmann::json;

namespace stowlet::handlers {
namespace {

// The collections table compares names as SQLite's NOCASE does: ASCII
// letters folded, every other character as it is.
std::string nocase(const std::string& text) {
  return asciiLowercased(trimmed(text));
}

}  // namespace

BoardResponse listCollections(const BoardCall& call) {
  json list = json::array();
  for (const LibraryCollection& collection : CollectionEdits(call.store).collections()) {
    list.push_back(collectionJSON(collection));
  }
  return BoardResponse::json(list);
}

BoardResponse createCollection(const BoardCall& call) {
  const json body = bodyObject(call.request);
  return BoardResponse::json(
      collectionJSON(CollectionEdits(call.store).createCollection(requiredText(body, "name"))),
      201);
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
