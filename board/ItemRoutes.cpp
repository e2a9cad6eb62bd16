// Items: pages of cards, one item's view, its edits, actions on many items,
// and fetching an item's media again.
#include <nlohmann/json.hpp>

#include "board/BoardHandlers.h"
#include "board/BoardItemJSON.h"
#include "board/BoardRefusal.h"
#include "board/ListingParameters.h"
#include "board/RequestBody.h"
#include "database/LibraryStore.h"
#include "ingest/MediaRetry.h"
#include "items/LibraryItem.h"
#include "library/CollectionEdits.h"
#include "library/SortedListing.h"

using nlohmann::json;

namespace stowlet::handlers {
namespace {

LibraryItem existingItem(LibraryStore& store, const std::string& id) {
  std::optional<LibraryItem> item = store.item(id);
  if (!item) refuse(404, "No item has this id.");
  return std::move(*item);
}

BoardResponse detailResponse(LibraryStore& store, const std::string& id) {
  return BoardResponse::json(
      detailJSON(existingItem(store, id), CollectionEdits(store).collections()));
}

// Deletes the trashed items among `ids` for good, leaving the others; the
// number deleted.
std::size_t deleteTrashed(LibraryStore& store, const ItemIDs& ids) {
  ItemIDs trashed;
  for (const std::string& id : ids) {
    const auto item = store.item(id);
    if (item && item->trashedAt) trashed.insert(id);
  }
  CollectionEdits(store).permanentlyDelete(trashed);
  return trashed.size();
}

json cardsOf(LibraryStore& store, const ItemIDs& ids) {
  json cards = json::array();
  for (const std::string& id : ids) {
    if (const auto item = store.item(id)) cards.push_back(cardJSON(*item));
  }
  return cards;
}

}  // namespace

BoardResponse listItems(const BoardCall& call) {
  const ListingParameters parameters = listingParameters(call.request);
  if (parameters.cursor && !SortedListing::fits(parameters.listing.sort, *parameters.cursor)) {
    refuse(400, "This page position is out of date; load the board again.");
  }
  const ListingPage page =
      SortedListing(call.store).page(parameters.listing, parameters.cursor, parameters.limit);
  json cards = json::array();
  for (const SharedItem& item : page.items) cards.push_back(cardJSON(*item));
  return BoardResponse::json(
      {{"items", std::move(cards)}, {"next", page.next ? json(*page.next) : json(nullptr)}});
}

BoardResponse actOnItems(const BoardCall& call) {
  const json body = bodyObject(call.request);
  const std::string action = requiredText(body, "action");
  const ItemIDs ids = idsOf(body);
  CollectionEdits edits(call.store);
  if (action == "favourite" || action == "unfavourite") {
    edits.setFavourite(ids, action == "favourite");
  } else if (action == "trash" || action == "restore") {
    edits.setTrashed(ids, action == "trash");
  } else if (action == "hide" || action == "show") {
    edits.setBoardVisible(ids, action == "show");
  } else if (action == "tag") {
    const auto tags = optionalTexts(body, "tags");
    if (!tags || tags->empty()) refuse(400, "Name at least one tag.");
    edits.addTags(ids, *tags);
  } else if (action == "add" || action == "remove") {
    edits.assign(ids, requiredText(body, "collection"), action == "add");
  } else if (action == "move") {
    edits.move(ids, requiredText(body, "collection"), optionalText(body, "from"));
  } else if (action == "delete") {
    return BoardResponse::json({{"deleted", deleteTrashed(call.store, ids)}});
  } else {
    refuse(400, "Unknown action: " + action + ".");
  }
  return BoardResponse::json({{"items", cardsOf(call.store, ids)}});
}

// The cards of loaded ids as they stand now, and the ids no longer in the
// library: an open board asks this after a change made elsewhere, so that
// every card it holds follows, not only those of its first page.
BoardResponse showItemStates(const BoardCall& call) {
  const ItemIDs ids = idsOf(bodyObject(call.request));
  json cards = json::array();
  json gone = json::array();
  for (const std::string& id : ids) {
    if (const auto item = call.store.item(id)) {
      cards.push_back(cardJSON(*item));
    } else {
      gone.push_back(id);
    }
  }
  return BoardResponse::json({{"items", std::move(cards)}, {"gone", std::move(gone)}});
}

BoardResponse showItem(const BoardCall& call) {
  return detailResponse(call.store, call.wildcards.at(0));
}

// Changes the fields the body gives and keeps the others.
BoardResponse editItem(const BoardCall& call) {
  const std::string& id = call.wildcards.at(0);
  const json body = bodyObject(call.request);
  const MetadataChange change{optionalText(body, "title"), optionalTexts(body, "tags"),
                              optionalText(body, "notes")};
  existingItem(call.store, id);
  // Only the fields given, in one hold of the store: a title edit never
  // writes back tags that another request added meanwhile.
  if (!CollectionEdits(call.store).updateMetadata(id, change)) existingItem(call.store, id);
  return detailResponse(call.store, id);
}

BoardResponse deleteItem(const BoardCall& call) {
  const std::string& id = call.wildcards.at(0);
  if (!existingItem(call.store, id).trashedAt) {
    refuse(409, "Only items in the trash can be deleted for good.");
  }
  return BoardResponse::json({{"deleted", deleteTrashed(call.store, {id})}});
}

BoardResponse retryItemMedia(const BoardCall& call) {
  const std::string& id = call.wildcards.at(0);
  existingItem(call.store, id);
  MediaRetry(call.store).retryMedia(id);
  return BoardResponse::json({{"queued", true}});
}

}  // namespace stowlet::handlers
