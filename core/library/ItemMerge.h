// Merging items that hold the same picture into one: the kept item takes
// the others' tags and collections, and keeps each other's address, title,
// text and notes as an extra text of its own ("merged:<id>"), which search
// reads and the item view shows; the others go to the trash, from which they
// can be restored as they were. One transaction: all of it or none.
#pragma once

#include <string>
#include <vector>

#include "database/LibraryStore.h"

namespace stowlet {

// The extra text source under which a merged item's words are kept.
inline std::string mergedTextSource(const std::string& itemID) {
  return "merged:" + itemID;
}

struct MergeResult {
  std::string keptID;
  std::vector<std::string> trashedIDs;
};

// Throws StowletError, changing nothing, when `keptID` or any of `others`
// is missing or in the trash, or when the tags together are more than an
// item keeps.
MergeResult mergeItems(LibraryStore& store, const std::string& keptID,
                       const std::vector<std::string>& others);

// Of a group's items, the one to keep: the one whose largest picture has the
// most pixels (the best copy), the first saved among equals.
std::string bestOfGroup(LibraryStore& store, const std::vector<std::string>& itemIDs);

}  // namespace stowlet
