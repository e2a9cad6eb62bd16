// Repairs that bring items' records and the library's files back in line:
// thumbnails made anew, missing originals marked (and unmarked once back),
// plain files given their kind, X video stills retired, X WebP links pointed
// at the JPEG original. Each repair writes every item in its own transaction,
// re-reading it first so that edits made meanwhile survive; thumbnails and
// file checks run without the store's mutex. Any thread.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "items/LibraryItem.h"
#include "maintenance/RepairPlan.h"
#include "media/MediaProcessor.h"

namespace stowlet {

class LibraryPaths;
class LibraryStore;

class LibraryRepairs {
 public:
  explicit LibraryRepairs(LibraryStore& store) : store_(store) {}

  // Makes every attachment's thumbnail anew.
  RepairReport regenerateThumbnails(const RepairProgress& progress = {});
  // Retires video poster stills, fixes X image links, then applies the plans
  // of plannedRepairs; a stop request ends the planning early and the plans
  // made so far are applied.
  RepairReport repairMissingThumbnails(std::stop_token stop = {},
                                       const RepairProgress& progress = {});
  // The repairs above for one item alone: its missing originals marked,
  // and thumbnails made where they are missing.
  RepairReport repairItem(const LibraryItem& item);
  // Removes the still images of X posts that have their video file; the
  // number of such posts.
  std::int64_t retireVideoPosterStills();
  // Points X image links that deliver WebP at the JPEG original and queues
  // the media again; the number of items queued.
  std::int64_t repairXImageLinks();

 private:
  // Takes the mutex, re-reads the item and writes it with `after` in place of
  // the attachments it had as `before`; attachments added or changed
  // meanwhile are kept as stored. False when the item is gone.
  bool writeBackAttachments(const std::string& id, const std::vector<Attachment>& before,
                            const std::vector<Attachment>& after);

  // Applies `plans`, made from `items`, each item in its own transaction.
  RepairReport applyPlans(const std::vector<LibraryItem>& items,
                          const std::vector<RepairPlan>& plans, const RepairProgress& progress);

  LibraryStore& store_;
  const MediaProcessor processor_{};
};

// Marks missing originals (and unmarks those back), corrects the kind of
// plain files by name, and lists attachments without a thumbnail file.
// Never throws; stops between items on a stop request.
std::vector<RepairPlan> plannedRepairs(const std::vector<LibraryItem>& items,
                                       const LibraryPaths& paths, std::stop_token stop = {},
                                       const RepairProgress& progress = {});

}  // namespace stowlet
