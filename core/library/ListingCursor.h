// Where the next page of a listing starts: the sort key(s) and id of the last
// item of the page before, as opaque text that readers print and pass back.
// The text is base64url of a small JSON array: the sort's name, its keys and
// the id, e.g. ["title","Amber lamp","0F3A…"] or ["newest",1700000000.5,"0F3A…"].
// A search lists the items that match in their own fields first and then
// those that match only in their extra texts (a page's readable text,
// recognised text); a position among the latter is ["texts",[...]] around
// the same array.
#pragma once

#include <string>

#include "items/LibraryItem.h"
#include "items/LibraryQuery.h"

namespace stowlet {

struct ListingCursor {
  LibrarySort sort = LibrarySort::newest;
  std::string text;  // the title (title sort) or the source (source sort)
  double captured = 0;
  std::string id;
  // Among a search's items that match only in their extra texts.
  bool inTexts = false;

  // The position just after `item` in a listing sorted by `sort`.
  static ListingCursor after(const LibraryItem& item, LibrarySort sort, bool inTexts = false);
  std::string encoded() const;
  // Throws StowletError for text that is not a cursor, or one of another sort.
  static ListingCursor decode(const std::string& text, LibrarySort sort);
};

}  // namespace stowlet
