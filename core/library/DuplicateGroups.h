// Groups of items that hold near-identical pictures: every picture's hash
// looked up among all the others (HashIndex), items linked when any of
// their pictures are within the distance, and the linked items gathered.
// Items in the trash take no part.
#pragma once

#include <string>
#include <vector>

#include "database/LibraryStore.h"
#include "database/PictureTable.h"

namespace stowlet {

// Hashes of copies that were resized, re-encoded or slightly cropped
// differ in up to about this many bits; unrelated pictures in about 32.
inline constexpr int kDefaultDuplicateDistance = 10;

struct DuplicateGroup {
  std::vector<std::string> itemIDs;   // two or more, in storage order of the hashes
  std::vector<PictureHash> pictures;  // the pictures that tie them, by item
  int distance = 0;                   // the most bits any linked pair differs in
};

// Largest groups first, then by their first item id.
std::vector<DuplicateGroup> duplicateGroups(LibraryStore& store, int distance);

// The pictures of other items near `itemID`'s (a "Similar" list): their
// item ids, nearest first.
std::vector<std::string> similarItems(LibraryStore& store, const std::string& itemID, int distance);

}  // namespace stowlet
