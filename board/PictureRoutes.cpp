// What an item's pictures hold (their text and colours), the items with
// the same picture, and merging them into one.
#include <nlohmann/json.hpp>

#include "board/BoardHandlers.h"
#include "board/BoardItemJSON.h"
#include "board/BoardRefusal.h"
#include "board/RequestBody.h"
#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "items/PictureColour.h"
#include "library/DuplicateGroups.h"
#include "library/ItemMerge.h"
#include "library/ItemPictures.h"

using nlohmann::json;

namespace stowlet::handlers {

// The id is looked up before the pictures are read, so an unknown item answers 404 rather than
// three empty lists. Texts and colours come from one reading of the item's pictures, the similar
// items from a separate search.
BoardResponse showItemPictures(const BoardCall& call) {
  const std::string& id = call.wildcards.at(0);
  if (!call.store.item(id)) refuse(404, "No item has this id.");
  const ItemPictures pictures = itemPictures(call.store, id);
  json texts = json::array();
  for (const ItemText& text : pictures.texts) {
    texts.push_back({{"source", text.source}, {"label", text.label}, {"text", text.text}});
  }
  json colours = json::array();
  for (const DominantColour& colour : pictures.colours) {
    colours.push_back({{"hex", colourHex(colour.rgb)},
                       {"name", nearestColourName(colour.rgb)},
                       {"share", colour.share}});
  }
  json similar = json::array();
  for (const std::string& other : similarItems(call.store, id, kDefaultDuplicateDistance)) {
    // Each similar id is looked up again for its card; one that no longer names an item is left
    // out rather than failing the answer.
    if (const auto item = call.store.item(other)) similar.push_back(cardJSON(*item));
  }
  return BoardResponse::json({{"texts", texts}, {"colours", colours}, {"similar", similar}});
}

// Merges the items listed in the body into the one the path names, which comes first in the call.
// Both the body's ids and the merge must succeed before anything is answered.
BoardResponse mergeIntoItem(const BoardCall& call) {
  const std::string& id = call.wildcards.at(0);
  const ItemIDs ids = idsOf(bodyObject(call.request));
  const std::vector<std::string> others(ids.begin(), ids.end());
  MergeResult result;
  try {
    result = mergeItems(call.store, id, others);
  } catch (const BoardRefusal&) {
    // Rethrown ahead of the wider handler below, which would otherwise be free to turn a refusal's
    // own status into 400.
    throw;
  } catch (const StowletError& error) {
    refuse(400, error.what());
  }
  return BoardResponse::json({{"kept", result.keptID}, {"trashed", result.trashedIDs}});
}

}  // namespace stowlet::handlers
