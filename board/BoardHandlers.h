// The handlers of the board's routes, one per address and method, grouped
// by what they work on; BoardRoute.cpp puts them in the table. Each sees
// only requests that passed the gate and the route's method check.
#pragma once

#include "board/BoardRoute.h"

namespace stowlet::handlers {

// PageRoutes.cpp: the page with its request secret, and its files.
BoardResponse showPage(const BoardCall& call);
BoardResponse showAsset(const BoardCall& call);

// StatusRoutes.cpp: how the library stands.
BoardResponse showChanges(const BoardCall& call);
BoardResponse showCounts(const BoardCall& call);
BoardResponse showUsage(const BoardCall& call);
BoardResponse showInbox(const BoardCall& call);
BoardResponse retryInbox(const BoardCall& call);

// CollectionRoutes.cpp
BoardResponse listCollections(const BoardCall& call);
BoardResponse createCollection(const BoardCall& call);
BoardResponse renameCollection(const BoardCall& call);
BoardResponse deleteCollection(const BoardCall& call);

// ItemRoutes.cpp: pages of cards, one item, edits.
BoardResponse listItems(const BoardCall& call);
BoardResponse actOnItems(const BoardCall& call);
BoardResponse showItemStates(const BoardCall& call);
BoardResponse showItem(const BoardCall& call);
BoardResponse editItem(const BoardCall& call);
BoardResponse deleteItem(const BoardCall& call);
BoardResponse retryItemMedia(const BoardCall& call);

// PictureRoutes.cpp: text and colours of an item's pictures, items with
// the same picture, merging them.
BoardResponse showItemPictures(const BoardCall& call);
BoardResponse mergeIntoItem(const BoardCall& call);

// FileRoutes.cpp: stored files, uploads and exports.
BoardResponse sendAvatar(const BoardCall& call);
BoardResponse sendOriginal(const BoardCall& call);
BoardResponse sendThumbnail(const BoardCall& call);
BoardResponse importUpload(const BoardCall& call);
BoardResponse exportLibrary(const BoardCall& call);

// SnapshotRoutes.cpp: an item's archived pages, served sandboxed.
BoardResponse listSnapshots(const BoardCall& call);
BoardResponse sendSnapshotPage(const BoardCall& call);
BoardResponse sendSnapshotText(const BoardCall& call);

}  // namespace stowlet::handlers
