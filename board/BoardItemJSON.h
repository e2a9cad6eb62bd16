// The JSON the board's page reads: a card of the listing and the full view
// of one item, with the addresses of its files on the board's server.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "items/LibraryCollection.h"
#include "items/LibraryItem.h"

namespace stowlet {

// Longest card text, in user-perceived characters: a card shows at most 14
// lines, so more would only weigh down every page.
constexpr std::size_t kCardTextLength = 600;

// "/api/items/ID/attachments/AID/original" (or "thumbnail"), "/api/items/ID/avatar".
std::string attachmentAddress(const std::string& itemID, const std::string& attachmentID,
                              const char* which);
std::string avatarAddress(const std::string& itemID);

// id, kind, source, sourceLabel, title, text (display text, cut for the
// card), author, handle, avatar, capturedAt, publishedAt, favourite, trashed,
// onBoard, partial, tags, collections, attachmentCount, thumbnail {url,
// width, height, aspect}, duration, error.
nlohmann::json cardJSON(const LibraryItem& item);

// The card plus the whole display text, notes, source address, capture note,
// quoted post, thread, trash and board times, every attachment with its
// addresses and errors, and the item's collections with their names.
nlohmann::json detailJSON(const LibraryItem& item,
                          const std::vector<LibraryCollection>& collections);

nlohmann::json collectionJSON(const LibraryCollection& collection);

}  // namespace stowlet
