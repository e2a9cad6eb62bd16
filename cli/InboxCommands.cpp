// `stowlet process`, `stowlet failures`, `stowlet retry-failed` and
// `stowlet retry-media ID`: the captures on their way into the library.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

#include "Command.h"
#include "CommandReference.h"
#include "Formatting.h"
#include "InboxText.h"
#include "ItemText.h"
#include "OpenLibrary.h"
#include "ProcessCommand.h"
#include "ingest/MediaRetry.h"
#include "maintenance/LibraryRepairs.h"
#include "support/Clock.h"
#include "support/StowletError.h"

namespace stowlet::cli {
namespace {

// Merges two lists from the inbox into one, ordered by last update with the oldest first. The
// result is kDone however many captures are listed, so the exit code doesn't tell whether there
// were failures.
int runFailures(bool json) {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  // Beside the failed and stuck captures, those a processor holds: after a
  // kill they wait out the claim's time, and this is where they show.
  std::vector<CaptureFailure> failures = library.inbox().failures();
  for (CaptureFailure& held : library.inbox().heldCaptures()) failures.push_back(std::move(held));
  // The stable sort keeps captures with the same update time in the order they were gathered,
  // those from failures() before the held ones.
  std::stable_sort(failures.begin(), failures.end(),
                   [](const auto& a, const auto& b) { return a.updated < b.updated; });
  if (json) {
    // Each capture is a JSON object on its own line, not part of an array, so an empty list prints
    // nothing at all.
    for (const CaptureFailure& failure : failures)
      std::cout << jsonText(failureJSON(failure)) << "\n";
  } else {
    writeFailures(failures, now(), std::cout);
  }
  return kDone;
}

int runRetryFailed() {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  // Read before retryFailed() is called, because that call changes the very captures the message
  // is to name.
  std::vector<CaptureFailure> failed = library.inbox().failures();
  // The inbox lists stuck captures here too; dropping them keeps the count and the list to those
  // in the "failed" state.
  std::erase_if(failed, [](const CaptureFailure& failure) { return failure.state != "failed"; });
  library.inbox().retryFailed();
  if (failed.empty()) {
    std::cout << "No failed captures to try again.\n";
    return kDone;
  }
  std::cout << "Queued "
            << counted(static_cast<std::int64_t>(failed.size()), "failed capture",
                       "failed captures")
            << " again; `stowlet process` tries them:\n";
  for (const CaptureFailure& failure : failed) {
    // A capture without a URL is named by its request ID instead, so the lines printed match the
    // count above them.
    std::cout << "  " << failure.url.value_or("(capture " + failure.requestID + ")") << "\n";
  }
  return kDone;
}

// A local item has no address to fetch from: when its files are in the
// library there is nothing to do but make the thumbnails it lacks; when they
// are not, only a backup has them.
int retryLocalItem(OpenLibrary& library, const LibraryItem& item) {
  // The repair comes first and the item is then read again, since the caller's copy still
  // describes the attachments as they were before it.
  const RepairReport report = LibraryRepairs(library.store()).repairItem(item);
  const std::optional<LibraryItem> repaired = library.store().item(item.id);
  const auto missing = [](const Attachment& attachment) {
    return attachment.marksMissingOriginal();
  };
  // A single attachment still marked as missing its original is enough to stop with the error, as
  // is an item that is no longer in the store.
  if (!repaired ||
      std::any_of(repaired->attachments.begin(), repaired->attachments.end(), missing)) {
    throw StowletError("This original must be restored from a backup.");
  }
  std::cout << item.id.substr(0, 8)
            << " is a local file and its original is in the library: there is nothing to fetch";
  // The sentence grows by clauses and gets its full stop at the end: two thumbnails made and one
  // failed add "; made 2 missing thumbnails anew; 1 thumbnail could not be made". Failed
  // thumbnails don't change the result, which stays kDone.
  if (report.thumbnailsMade > 0) {
    std::cout << "; made "
              << counted(report.thumbnailsMade, "missing thumbnail", "missing thumbnails")
              << " anew";
  }
  if (report.thumbnailFailures > 0) {
    std::cout << "; " << counted(report.thumbnailFailures, "thumbnail", "thumbnails")
              << " could not be made";
  }
  std::cout << ".\n";
  return kDone;
}

// Resolves what was typed to a full ID, then takes one of two ways: an item without a source URL
// is repaired in place, any other is queued again and its files are counted for the message.
int runRetryMedia(const std::string& typed) {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  const std::string id = library.itemID(typed);
  // An ID for which the store returns no item isn't treated as local; it goes on to retryMedia().
  if (const std::optional<LibraryItem> local = library.store().item(id);
      local && !local->sourceURL) {
    return retryLocalItem(library, *local);
  }
  MediaRetry(library.store()).retryMedia(id);
  // What the queued capture asks for: every file with an address; those not
  // in the library are downloaded.
  const std::optional<LibraryItem> item = library.store().item(id);
  // The second count is a part of the first: with four attachments, three of them with an address
  // and one of those without a path, requested is 3 and missing is 1.
  std::int64_t requested = 0, missing = 0;
  if (item) {
    for (const Attachment& attachment : item->attachments) {
      // An attachment without an address can't be downloaded, so it is left out of both counts
      // even if it has no path.
      if (!attachment.remoteURL) continue;
      ++requested;
      if (!attachment.path) ++missing;
    }
  }
  const std::string address = item && item->sourceURL ? *item->sourceURL : id;
  // The order of the tests matters: the last branch is reached only when files were requested and
  // each has a path, which is what its message says.
  if (missing > 0) {
    std::cout << "Queued " << address << " again; `stowlet process` will download its "
              << counted(missing, "missing file", "missing files") << ".\n";
  } else if (requested == 0) {
    std::cout << "Queued " << address
              << " again; it has no files to fetch, so `stowlet process` refreshes only the "
                 "record.\n";
  } else {
    std::cout << "Queued " << address << " again; its "
              << counted(requested, "file is", "files are")
              << " in the library, so `stowlet process` refreshes only the record.\n";
  }
  return kDone;
}

}  // namespace

void addInboxCommands(CLI::App& app, Action& action) {
  // The callbacks below hold shared pointers to their options, because parsing fills these in
  // after this function has returned.
  auto options = std::make_shared<ProcessOptions>();
  auto* process =
      app.add_subcommand("process", "Turn the captures waiting in the inbox into items.");
  process->group(kInboxGroup);
  process->add_option("--jobs", options->jobs, "Captures saved at once")
      ->default_val(4)
      ->check(wholeNumberIn(1, 64));
  process->add_flag("--watch", options->watch, "Keep waiting for new captures until interrupted");
  process->add_option("--per-host", options->perHost, "Requests to one web server at once")
      ->default_val(2)
      ->check(wholeNumberIn(1, 16));
  // Zero is accepted here, unlike for the two limits above, which start at 1.
  process
      ->add_option("--host-gap", options->hostGapMilliseconds,
                   "Milliseconds at least between two requests to one web server")
      ->default_val(250)
      ->check(wholeNumberIn(0, 600'000));
  onChosen(process, action, [options] { return runProcess(*options); });

  auto failuresJSON = std::make_shared<bool>(false);
  auto* failures = app.add_subcommand(
      "failures", "List the captures that failed or got stuck, with why and when they are tried.");
  failures->group(kInboxGroup);
  failures->add_flag("--json", *failuresJSON, "One JSON object per capture");
  onChosen(failures, action, [failuresJSON] { return runFailures(*failuresJSON); });

  auto* retryFailed = app.add_subcommand("retry-failed", "Try every failed capture again.");
  retryFailed->group(kInboxGroup);
  onChosen(retryFailed, action, runRetryFailed);

  auto id = std::make_shared<std::string>();
  auto* retryMedia = app.add_subcommand(
      "retry-media", "Fetch the media of one item again at the next processing.");
  retryMedia->group(kInboxGroup);
  // As the ID is required, the parser rejects a command line without one before runRetryMedia is
  // called.
  retryMedia->add_option("ID", *id, "The item's id, or the start of it")->required();
  onChosen(retryMedia, action, [id] { return runRetryMedia(*id); });
}

}  // namespace stowlet::cli
