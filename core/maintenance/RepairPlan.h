// What a library repair means to do to one item, what a repair run changed,
// and how long repairs report their progress. Plain values; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "items/Attachment.h"

namespace stowlet {

// One item that needs work: its attachments with the record fixes already
// applied, and the indices (ascending) of those that need a new thumbnail.
struct RepairPlan {
  std::string id;
  std::vector<Attachment> attachments;
  std::vector<std::size_t> regenerate;

  bool operator==(const RepairPlan&) const = default;
};

// Counts of what one repair run changed, for people to read.
struct RepairReport {
  std::int64_t itemsWritten = 0;  // items whose attachments were written back
  std::int64_t thumbnailsMade = 0;
  std::int64_t thumbnailFailures = 0;  // attachments whose thumbnail could not be made
  std::int64_t missingOriginals = 0;   // attachments whose original is not in the library
  std::int64_t restoredOriginals = 0;  // originals marked missing that are back
  std::int64_t correctedKinds = 0;     // plain files that turned out to be images or videos
  std::int64_t retiredStills = 0;      // X video posts whose still images were removed
  std::int64_t refetchedItems = 0;     // X posts whose image links were fixed and queued again

  bool operator==(const RepairReport&) const = default;
};

enum class RepairPhase { checking, thumbnails };

// Called without the store's mutex after each step: `done` of `total` items
// of `phase`. It may call back into the store.
using RepairProgress = std::function<void(RepairPhase phase, std::size_t done, std::size_t total)>;

}  // namespace stowlet
