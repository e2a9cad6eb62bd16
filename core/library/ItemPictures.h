// What an item's view shows of its pictures beyond the pictures: the text
// read from each (with the place it came from, in words), the text kept
// from items merged into it, and each picture's dominant colours. Read from
// the derived tables; an item without them has none.
#pragma once

#include <string>
#include <vector>

#include "database/LibraryStore.h"
#include "items/PictureFingerprint.h"

namespace stowlet {

struct ItemText {
  std::string source;  // "picture:0", "pdf:1:3", "merged:<id>", ...
  std::string label;   // "Picture 1", "PDF 2, page 3", "Merged item"
  std::string text;
};

struct ItemPictures {
  std::vector<ItemText> texts;          // in the order of the attachments
  std::vector<DominantColour> colours;  // of all its pictures, largest share first
};

ItemPictures itemPictures(LibraryStore& store, const std::string& itemID);

// "picture:0" -> "Picture 1"; "" for a source that is not a picture's,
// document's or merged item's (a page snapshot's).
std::string textSourceLabel(const std::string& source);

}  // namespace stowlet
