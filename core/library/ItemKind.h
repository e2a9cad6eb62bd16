// What kind of thing an item is to the person looking at it: a photo, a
// video, a post of text alone, a link or a file. Listings filter by it and
// the board draws its cards by it. A plain value; any thread.
#pragma once

#include "items/LibraryItem.h"

namespace stowlet {

enum class ItemKind { photo, video, text, link, file };

// A video if any attachment is one, else a photo if any is an image or GIF
// (other than a web page's preview picture), else a file for imported files
// and items with file attachments, else a link for web items, else text.
ItemKind itemKind(const LibraryItem& item);

}  // namespace stowlet
