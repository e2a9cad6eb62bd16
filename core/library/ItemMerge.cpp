/*
 * Combines several items into one and picks which of a group is the best to keep. mergeItems reads
 * and checks all the items first, builds the kept item's tags and collections in memory, and only
 * then opens the transaction that writes. It holds one session from the first read to the last
 * write, so the items cannot change in between through the store. bestOfGroup is separate and only
 * reads.
 */
#include "library/ItemMerge.h"

#include <algorithm>
#include <optional>

#include "database/ItemTextTable.h"
#include "items/LibraryItem.h"
#include "items/Tags.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

// What the kept item keeps of a merged one, as searchable text.
std::string keptWords(const LibraryItem& item) {
  std::string text;
  const auto add = [&text](const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += '\n';
    text += part;
  };
  add(item.sourceURL.value_or(""));
  add(item.title);
  add(item.text);
  add(item.notes);
  return text;
}

// Pixels of the largest attachment that is not a plain file; 0 when there is none.
double largestPicture(const LibraryItem& item) {
  double largest = 0;
  for (const Attachment& attachment : item.attachments) {
    if (attachment.kind == MediaKind::file) continue;
    largest = std::max(largest, attachment.width * attachment.height);
  }
  return largest;
}

}  // namespace

MergeResult mergeItems(LibraryStore& store, const std::string& keptID,
                       const std::vector<std::string>& others) {
  LibraryStore::Session session = store.lock();
  std::optional<LibraryItem> kept = session.item(keptID);
  if (!kept || kept->trashedAt)
    throw StowletError("No item outside the trash has id " + keptID + ".");
  std::vector<LibraryItem> merged;
  std::vector<std::string> tags = kept->tags;
  for (const std::string& id : others) {
    // The kept item may be listed among the others; merging it into itself would put it in the
    // trash.
    if (id == keptID) continue;
    std::optional<LibraryItem> item = session.item(id);
    if (!item || item->trashedAt)
      throw StowletError("No item outside the trash has id " + id + ".");
    tags.insert(tags.end(), item->tags.begin(), item->tags.end());
    merged.push_back(std::move(*item));
  }
  // Checked before anything is written, so a refusal leaves the items as they were.
  if (!withinTagLimit(tags)) {
    throw StowletError(
        "Together these items have more tags than one item keeps; remove some first.");
  }
  kept->tags = normalizedTags(tags);
  for (const LibraryItem& item : merged) {
    for (const std::string& collection : item.collectionIDs) {
      if (std::find(kept->collectionIDs.begin(), kept->collectionIDs.end(), collection) ==
          kept->collectionIDs.end()) {
        kept->collectionIDs.push_back(collection);
      }
    }
  }
  MergeResult result{keptID, {}};
  const double now = store.time();
  session.transaction([&] {
    ItemTextTable texts(session);
    for (LibraryItem& item : merged) {
      // After A is merged into B and B into C, C holds "merged:B" from this line and "merged:A"
      // from the loop below.
      texts.put(keptID, mergedTextSource(item.id), keptWords(item));
      // Their own merged texts come along, so a chain of merges loses nothing.
      for (const auto& [source, text] : texts.forItem(item.id)) {
        if (source.starts_with("merged:")) texts.put(keptID, source, text);
      }
      // Only the trash time changes on the merged item; its own tags and collections stay on it
      // for a restore.
      item.trashedAt = now;
      session.write(item, false);
      result.trashedIDs.push_back(item.id);
    }
    session.write(*kept, false);
  });
  return result;
}

std::string bestOfGroup(LibraryStore& store, const std::vector<std::string>& itemIDs) {
  std::string best;
  // Starts below 0 so that an item without pictures can still be chosen; the result is empty only
  // when none of the ids is found.
  double bestPixels = -1;
  double bestCaptured = 0;
  for (const std::string& id : itemIDs) {
    const std::optional<LibraryItem> item = store.item(id);
    if (!item) continue;
    const double pixels = largestPicture(*item);
    // A 4000 x 3000 picture (12,000,000) beats a 1920 x 1080 one (2,073,600); the capture time
    // matters only when the pixels are equal.
    if (pixels > bestPixels || (pixels == bestPixels && item->capturedAt < bestCaptured)) {
      best = id;
      bestPixels = pixels;
      bestCaptured = item->capturedAt;
    }
  }
  return best;
}

}  // namespace stowlet
