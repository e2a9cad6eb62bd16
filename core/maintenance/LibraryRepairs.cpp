/*
 * Brings attachment records back in line with the files on disk, makes thumbnails again and tidies
 * two kinds of attachments of X items. Planning only looks at a list of items and the disk;
 * applying runs the media processor and writes the results. That slow work is done on copies, with
 * no lock held here, and each item is then read again under the lock and merged, so that changes
 * made meanwhile survive. The full repair retires stills and corrects links first and reads the
 * items only afterwards, so its plans start from what those steps wrote.
 */
#include "maintenance/LibraryRepairs.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "capture/CaptureIdentity.h"
#include "capture/ParsedURL.h"
#include "database/LibraryStore.h"
#include "ingest/MediaRetry.h"
#include "items/BrokenCopyFilter.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

// A path that cannot be resolved counts as a missing file, so that one bad record does not end the
// run over the others.
bool managedFileExists(const LibraryPaths& paths, const std::string& relative) {
  try {
    std::error_code ec;
    return fs::exists(paths.resolve(relative), ec);
  } catch (const std::exception&) {
    return false;
  }
}

// Failures are of no interest: the record no longer lists the file.
void removeManagedFile(const LibraryPaths& paths, const std::optional<std::string>& relative) {
  if (!relative) return;
  try {
    std::error_code ec;
    fs::remove(paths.resolve(*relative), ec);
  } catch (const std::exception&) {
  }
}

bool isVideoStill(const Attachment& attachment) {
  return attachment.isVideoPosterStill();
}

// The video must have a local path: while it has none, its still is not retired.
bool hasVideoFile(const std::vector<Attachment>& attachments) {
  return std::any_of(attachments.begin(), attachments.end(),
                     [](const Attachment& a) { return a.kind == MediaKind::video && a.path; });
}

// An X image address whose query asks for the original in WebP
// (format=webp and name=orig, in any order; names and values decoded).
bool isWebPOriginal(const std::optional<std::string>& address) {
  // The dereference on the next line relies on this check to turn away an absent address.
  if (!xPhotoID(address)) return false;
  const std::optional<ParsedURL> url = ParsedURL::parse(*address);
  if (!url || !url->query) return false;
  bool webp = false, original = false;
  std::string_view rest = *url->query;
  // For "name=orig&format=webp" the first turn sets original and drops ten characters, the second
  // sets webp and finds no further "&". Pieces without "=" are skipped.
  while (true) {
    const std::size_t amp = rest.find('&');
    const std::string_view queryItem = rest.substr(0, amp);
    if (const std::size_t eq = queryItem.find('='); eq != std::string_view::npos) {
      const std::string name = percentDecoded(queryItem.substr(0, eq));
      const std::string value = percentDecoded(queryItem.substr(eq + 1));
      if (name == "format" && value == "webp") webp = true;
      if (name == "name" && value == "orig") original = true;
    }
    // Must come before the prefix is removed: npos + 1 wraps to 0, which would remove nothing and
    // loop forever.
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return webp && original;
}

// An attachment that already has a local file is left alone, whatever its address says.
bool needsLinkFix(const Attachment& attachment) {
  return !attachment.path && isWebPOriginal(attachment.remoteURL);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // Searching goes on after the inserted text, so the loop ends even when `to` contains `from`. An
  // empty `from` would never end.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
}

// The result points into `attachments` and holds only as long as that list is not changed.
const Attachment* withID(const std::vector<Attachment>& attachments, const std::string& id) {
  const auto found = std::find_if(attachments.begin(), attachments.end(),
                                  [&](const Attachment& a) { return a.id == id; });
  return found == attachments.end() ? nullptr : &*found;
}

// The repair's list applied to the stored list: an attachment the repair
// read and that is unchanged takes the repair's version; one that changed or
// appeared since keeps the stored version; one the repair dropped goes.
std::vector<Attachment> merged(const std::vector<Attachment>& stored,
                               const std::vector<Attachment>& before,
                               const std::vector<Attachment>& after) {
  // With A, B and C read, A2, B2 and C2 repaired, and a stored list that is now A, a changed B and
  // a new D, the result is A2, the changed B and D. C, deleted meanwhile, does not come back, and
  // the stored order is kept.
  std::vector<Attachment> result;
  result.reserve(stored.size());
  for (const Attachment& current : stored) {
    const Attachment* read = withID(before, current.id);
    const Attachment* repaired = withID(after, current.id);
    if (repaired) {
      result.push_back(read && *read == current ? *repaired : current);
    } else if (!read) {
      result.push_back(current);
    }
  }
  return result;
}

// Counts one attachment that went through the media processor.
void countProcessed(RepairReport& report, const Attachment& processed) {
  // Tested first because a missing original is an error too and would otherwise count as a failed
  // thumbnail. An attachment with neither error nor thumbnail is counted nowhere.
  if (processed.error == kMissingOriginalError) {
    ++report.missingOriginals;
  } else if (processed.error) {
    ++report.thumbnailFailures;
  } else if (processed.thumbnailPath) {
    ++report.thumbnailsMade;
  }
}

}  // namespace

// Reads, merges and writes under one lock, so no other change made under it falls in between.
// False means that the item was deleted while the repair ran; callers then leave its counts out of
// the report.
bool LibraryRepairs::writeBackAttachments(const std::string& id,
                                          const std::vector<Attachment>& before,
                                          const std::vector<Attachment>& after) {
  auto session = store_.lock();
  std::optional<LibraryItem> stored = session.item(id);
  if (!stored) return false;
  stored->attachments = merged(stored->attachments, before, after);
  session.persist(*stored, false);
  return true;
}

// Sends every attachment through the processor, whether or not it has a thumbnail. Each item
// counts into a report of its own, added to the total only when the item was still there to write.
RepairReport LibraryRepairs::regenerateThumbnails(const RepairProgress& progress) {
  const std::vector<LibraryItem> items = store_.allItems();
  RepairReport report;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const LibraryItem& item = items[i];
    RepairReport counted;
    std::vector<Attachment> processed;
    processed.reserve(item.attachments.size());
    for (const Attachment& attachment : item.attachments) {
      processed.push_back(processor_.process(attachment, item.id, store_.paths()));
      countProcessed(counted, processed.back());
    }
    if (writeBackAttachments(item.id, item.attachments, processed)) {
      ++report.itemsWritten;
      report.thumbnailsMade += counted.thumbnailsMade;
      report.thumbnailFailures += counted.thumbnailFailures;
      report.missingOriginals += counted.missingOriginals;
    }
    if (progress) progress(RepairPhase::thumbnails, i + 1, items.size());
  }
  return report;
}

// A stop request ends only the planning: the two steps for X items run in any case, and plans
// already made are still applied.
RepairReport LibraryRepairs::repairMissingThumbnails(std::stop_token stop,
                                                     const RepairProgress& progress) {
  RepairReport report;
  report.retiredStills = retireVideoPosterStills();
  report.refetchedItems = repairXImageLinks();

  const std::vector<LibraryItem> items = store_.allItems();
  const RepairReport applied =
      applyPlans(items, plannedRepairs(items, store_.paths(), stop, progress), progress);
  // Copied field by field, because assigning the whole report would wipe the two counts set above,
  // which applyPlans does not fill.
  report.itemsWritten = applied.itemsWritten;
  report.thumbnailsMade = applied.thumbnailsMade;
  report.thumbnailFailures = applied.thumbnailFailures;
  report.missingOriginals = applied.missingOriginals;
  report.restoredOriginals = applied.restoredOriginals;
  report.correctedKinds = applied.correctedKinds;
  return report;
}

// The caller's copy serves as the state that was read, so an attachment changed in the store since
// that copy was taken keeps its stored version.
RepairReport LibraryRepairs::repairItem(const LibraryItem& item) {
  const std::vector<LibraryItem> items{item};
  return applyPlans(items, plannedRepairs(items, store_.paths()), {});
}

RepairReport LibraryRepairs::applyPlans(const std::vector<LibraryItem>& items,
                                        const std::vector<RepairPlan>& plans,
                                        const RepairProgress& progress) {
  RepairReport report;
  // Holds pointers into `items`, so that list must stay unchanged during the call. Each plan must
  // belong to one of these items, or the lookup below throws.
  std::unordered_map<std::string, const LibraryItem*> byID;
  for (const LibraryItem& item : items) byID.emplace(item.id, &item);

  for (std::size_t k = 0; k < plans.size(); ++k) {
    const RepairPlan& plan = plans[k];
    const std::vector<Attachment>& before = byID.at(plan.id)->attachments;
    // A copy, so that the plan stays as it was made for the comparisons further down.
    std::vector<Attachment> repaired = plan.attachments;
    RepairReport counted;
    for (const std::size_t index : plan.regenerate) {
      repaired[index] = processor_.process(repaired[index], plan.id, store_.paths());
      countProcessed(counted, repaired[index]);
    }
    for (std::size_t index = 0; index < plan.attachments.size(); ++index) {
      const Attachment& planned = plan.attachments[index];
      const Attachment* read = withID(before, planned.id);
      // The binary search needs ascending indexes, which plannedRepairs ensures by adding them in
      // list order.
      const bool regenerated =
          std::binary_search(plan.regenerate.begin(), plan.regenerate.end(), index);
      // Attachments that went through the processor were counted by countProcessed; this adds the
      // ones the plan marked without sending them there.
      if (planned.error == kMissingOriginalError && !regenerated) ++counted.missingOriginals;
      if (read && read->marksMissingOriginal() && !planned.marksMissingOriginal()) {
        ++counted.restoredOriginals;
      }
      if (read && read->kind == MediaKind::file && planned.kind != MediaKind::file) {
        ++counted.correctedKinds;
      }
    }
    if (writeBackAttachments(plan.id, before, repaired)) {
      ++report.itemsWritten;
      report.thumbnailsMade += counted.thumbnailsMade;
      report.thumbnailFailures += counted.thumbnailFailures;
      report.missingOriginals += counted.missingOriginals;
      report.restoredOriginals += counted.restoredOriginals;
      report.correctedKinds += counted.correctedKinds;
    }
    if (progress) progress(RepairPhase::thumbnails, k + 1, plans.size());
  }
  return report;
}

// Changes neither the store nor the disk: it edits copies of the attachment lists, and an item
// with nothing to mend gets no plan. Stopping returns the plans made so far.
std::vector<RepairPlan> plannedRepairs(const std::vector<LibraryItem>& items,
                                       const LibraryPaths& paths, std::stop_token stop,
                                       const RepairProgress& progress) {
  std::vector<RepairPlan> plans;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (stop.stop_requested()) break;
    const LibraryItem& item = items[i];
    RepairPlan plan{item.id, item.attachments, {}};
    bool changed = false;
    for (std::size_t index = 0; index < plan.attachments.size(); ++index) {
      Attachment& attachment = plan.attachments[index];
      // Without a path there is no local file to compare the record with.
      if (!attachment.path) continue;
      if (!managedFileExists(paths, *attachment.path)) {
        // Set again on an attachment that already has it, so the report counts what is missing
        // now, not just what is newly missing.
        attachment.error = std::string(kMissingOriginalError);
        changed = true;
        // With the original gone there is nothing to make a thumbnail from, so the remaining
        // checks are skipped.
        continue;
      }
      if (attachment.marksMissingOriginal()) {
        attachment.error.reset();
        changed = true;
      }
      // Comes before the thumbnail check so that a corrected attachment takes part in it: a
      // generic file whose name says photo becomes a photo and, lacking a thumbnail, is listed for
      // one in the same pass.
      if (attachment.kind == MediaKind::file) {
        const MediaKind named = MediaProcessor::kind(fs::path(attachment.filename));
        if (named != MediaKind::file) {
          attachment.kind = named;
          changed = true;
        }
      }
      if (attachment.kind != MediaKind::file &&
          (!attachment.thumbnailPath || !managedFileExists(paths, *attachment.thumbnailPath))) {
        plan.regenerate.push_back(index);
      }
    }
    if (changed || !plan.regenerate.empty()) plans.push_back(std::move(plan));
    if (progress) progress(RepairPhase::checking, i + 1, items.size());
  }
  return plans;
}

// Works in two passes: the first picks items from a general read, the second reads each one again
// under the lock before changing it.
std::int64_t LibraryRepairs::retireVideoPosterStills() {
  std::vector<std::string> candidates;
  for (const LibraryItem& item : store_.allItems()) {
    if (item.source == SourceKind::x && hasVideoFile(item.attachments) &&
        std::any_of(item.attachments.begin(), item.attachments.end(), isVideoStill)) {
      candidates.push_back(item.id);
    }
  }

  for (const std::string& id : candidates) {
    std::vector<Attachment> retired;
    {
      auto session = store_.lock();
      std::optional<LibraryItem> stored = session.item(id);
      // The item may have been deleted or lost its video since the first pass; its stills are then
      // kept.
      if (!stored || !hasVideoFile(stored->attachments)) continue;
      std::vector<Attachment> kept;
      for (Attachment& attachment : stored->attachments) {
        (isVideoStill(attachment) ? retired : kept).push_back(std::move(attachment));
      }
      stored->attachments = std::move(kept);
      session.persist(*stored, false);
    }
    // Files go only after the shortened list is written, so a failed write leaves no record naming
    // a deleted file.
    for (const Attachment& attachment : retired) {
      removeManagedFile(store_.paths(), attachment.path);
      removeManagedFile(store_.paths(), attachment.thumbnailPath);
    }
  }
  return static_cast<std::int64_t>(candidates.size());
}

// Changes the addresses of X images that have no local file from WebP to JPEG and asks for their
// media again. The result counts the items queued, not the addresses changed.
std::int64_t LibraryRepairs::repairXImageLinks() {
  std::vector<std::string> candidates;
  for (const LibraryItem& item : store_.allItems()) {
    if (item.source == SourceKind::x &&
        std::any_of(item.attachments.begin(), item.attachments.end(), needsLinkFix)) {
      candidates.push_back(item.id);
    }
  }

  std::int64_t queued = 0;
  for (const std::string& id : candidates) {
    bool fetchAgain = false;
    {
      auto session = store_.lock();
      std::optional<LibraryItem> stored = session.item(id);
      if (!stored) continue;
      std::vector<Attachment> attachments = withoutBrokenCopies(stored->attachments);
      bool fixed = false;
      for (Attachment& attachment : attachments) {
        if (!needsLinkFix(attachment)) continue;
        // For example "?format=webp&name=orig" becomes "?format=jpg&name=orig", which needsLinkFix
        // no longer matches, so a later run leaves it alone.
        replaceAll(*attachment.remoteURL, "format=webp", "format=jpg");
        attachment.error.reset();
        fixed = true;
      }
      stored->attachments = std::move(attachments);
      session.persist(*stored, false);
      // An item without a source address keeps its corrected links but is not queued.
      fetchAgain = fixed && stored->sourceURL;
    }
    // Decided under the lock but done after its release, since MediaRetry works on the store
    // itself.
    if (fetchAgain) {
      MediaRetry(store_).retryMedia(id);
      ++queued;
    }
  }
  return queued;
}

}  // namespace stowlet
