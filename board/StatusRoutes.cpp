// How the library stands: the change stamp the page polls, the counts of its
// side bar, disk use, and the capture inbox with its recent failures.
#include <nlohmann/json.hpp>

#include "board/BoardHandlers.h"
#include "board/StampedAnswers.h"
#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "library/LibraryListing.h"
#include "maintenance/StorageUsage.h"

using nlohmann::json;

namespace stowlet::handlers {
namespace {

// The inbox's panel shows this many failures and addresses at most.
constexpr std::size_t kShownFailures = 50;
constexpr std::size_t kShownProcessing = 20;

// Builds the answer that showInbox and retryInbox share. The four counts come from queueStatus and
// not from the lengths of the lists, which are capped, so a page may be told of 80 failures and
// receive 50 of them.
json inboxJSON(LibraryStore& store) {
  CaptureInbox inbox(store);
  const QueueStatus status = inbox.queueStatus();
  json failures = json::array();
  for (const CaptureFailure& failure : inbox.recentFailures(kShownFailures)) {
    // A failure without an address or error text gets an empty string, so these keys are present
    // in every entry; nextAttempt is left out altogether when no time is set.
    json entry = {{"requestID", failure.requestID},
                  {"url", failure.url.value_or("")},
                  {"error", failure.error.value_or("")},
                  {"attempts", failure.attempts},
                  {"updated", failure.updated}};
    if (failure.nextAttempt) entry["nextAttempt"] = *failure.nextAttempt;
    failures.push_back(std::move(entry));
  }
  json processing = json::array();
  for (const CaptureInbox::Processing& capture : inbox.processingCaptures(kShownProcessing)) {
    processing.push_back({{"url", capture.address}, {"title", capture.title}});
  }
  return {{"processingCaptures", std::move(processing)},
          {"waiting", status.queued},
          {"processing", status.processing},
          {"failed", status.failed},
          {"done", status.delivered},
          {"failures", failures},
          {"processingURLs", inbox.processingAddresses(kShownProcessing)}};
}

}  // namespace

// Reads the stamp straight from the store and does no counting, which keeps the answer to a
// polling page small.
BoardResponse showChanges(const BoardCall& call) {
  return BoardResponse::json({{"stamp", call.store.changeStamp()}});
}

// The counting is passed as a callback under the key "counts" and not done up front. It captures
// by reference, so it must run before this function returns.
BoardResponse showCounts(const BoardCall& call) {
  return BoardResponse::json(call.answers.answer(call.store, "counts", [&] {
    const LibraryCounts counts = LibraryListing(call.store).counts();
    return json{
        {"items", counts.items}, {"favourites", counts.favourites}, {"trash", counts.trash}};
  }));
}

// Measures the library's folders through storageUsage on each call, without going through
// call.answers as showCounts does.
BoardResponse showUsage(const BoardCall& call) {
  const LibraryPaths& paths = call.store.paths();
  const StorageUsage usage = storageUsage(paths);
  json result = {{"photos", usage.photos},         {"videos", usage.videos},
                 {"files", usage.files},           {"library", usage.library},
                 {"photoCount", usage.photoCount}, {"videoCount", usage.videoCount},
                 {"fileCount", usage.fileCount},   {"total", usage.total()},
                 {"root", paths.root().string()}};
  result["snapshots"] = usage.snapshots;
  result["snapshotCount"] = usage.snapshotCount;
  // The capacity is optional; the key is absent when the paths cannot give one, so a reader must
  // not count on it.
  if (const auto capacity = paths.diskCapacity()) result["capacity"] = *capacity;
  return BoardResponse::json(result);
}

BoardResponse showInbox(const BoardCall& call) {
  return BoardResponse::json(inboxJSON(call.store));
}

// The retry comes before the inbox is read, so the answer shows the queue as the retry left it and
// the page needs no second request.
BoardResponse retryInbox(const BoardCall& call) {
  CaptureInbox(call.store).retryFailed();
  return BoardResponse::json(inboxJSON(call.store));
}

}  // namespace stowlet::handlers
