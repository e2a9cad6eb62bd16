// `stowlet info` and `stowlet status`: where the library is, what it holds
// and what its inbox holds.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

#include "Command.h"
#include "Formatting.h"
#include "InboxText.h"
#include "OpenLibrary.h"
#include "files/LibraryLocation.h"
#include "support/Clock.h"

namespace stowlet::cli {
namespace {

// Creates the library when it is missing, as the subcommand's help says, whereas runStatus refuses
// to. Both output forms carry the same four values.
int runInfo(bool json) {
  const LibraryLocation location = LibraryLocation::current();
  OpenLibrary library(OpenLibrary::IfMissing::create);
  const std::int64_t version = library.store().schemaVersion();
  const LibraryCounts counts = library.listing().counts();
  if (json) {
    std::cout << jsonText({{"library", library.root().string()},
                           {"librarySource", location.describeSource()},
                           {"schemaVersion", version},
                           {"items", counts.items}})
              << "\n";
    return kDone;
  }
  std::cout << "Library: " << library.root().string() << "\n"
            << "Library source: " << location.describeSource() << "\n"
            << "Schema version: " << version << "\n"
            << "Items: " << counts.items << "\n";
  return kDone;
}

std::string countsLine(const LibraryCounts& counts) {
  // The trash count is written with to_string because its phrase has no separate singular and
  // plural, which counted needs.
  return counted(counts.items, "item", "items") + dotSeparator() +
         counted(counts.favourites, "favourite", "favourites") + dotSeparator() +
         std::to_string(counts.trash) + " in the trash" + std::string(dotSeparator()) +
         counted(counts.collections, "collection", "collections");
}

// Everything is read from the library before the first output, so a read that throws leaves no
// half-printed status or broken JSON behind.
int runStatus(bool failed, bool json) {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  const LibraryCounts counts = library.listing().counts();
  const QueueStatus inbox = library.inbox().queueStatus();
  std::vector<CaptureFailure> failures;
  // The failures are fetched only on request; without --failed the queue's own count is enough for
  // the hint at the end.
  if (failed) failures = library.inbox().failures();
  if (json) {
    nlohmann::json status{{"library", library.root().string()}, {"items", counts.items},
                          {"favourites", counts.favourites},    {"trash", counts.trash},
                          {"collections", counts.collections},  {"inbox", toJSON(inbox)}};
    if (failed) {
      // Set up as an array before the loop so that --failed with no failures gives "failures": []
      // and not a missing key. Without --failed the key is absent, which lets a reader tell "none"
      // from "not asked".
      status["failures"] = nlohmann::json::array();
      for (const CaptureFailure& failure : failures)
        status["failures"].push_back(failureJSON(failure));
    }
    std::cout << jsonText(status) << "\n";
    return kDone;
  }
  // An inbox equal to a default-constructed QueueStatus has nothing to report, so "empty" replaces
  // its summary.
  std::cout << "Library: " << countsLine(counts) << "\n"
            << "Inbox: " << (inbox == QueueStatus{} ? "empty" : inbox.summary()) << "\n";
  if (failed) {
    // The clock is read once, so every capture in the list is judged against the same moment. An
    // empty list still prints a line of its own.
    writeFailures(failures, now(), std::cout);
  } else if (inbox.failed > 0) {
    // Shown only when the details were not asked for and there are some to see.
    std::cout << "`stowlet failures` shows why captures failed.\n";
  }
  return kDone;
}

}  // namespace

void addLibraryCommands(CLI::App& app, Action& action) {
  // The flags live in shared storage because parsing writes them after this function returns; the
  // lambda's copy of the pointer keeps the bool alive until the action runs.
  auto infoJSON = std::make_shared<bool>(false);
  auto* info = app.add_subcommand("info", "Open or create the library and show where it is.");
  info->group(kLibraryGroup);
  info->add_flag("--json", *infoJSON, "One JSON object");
  onChosen(info, action, [infoJSON] { return runInfo(*infoJSON); });

  auto failed = std::make_shared<bool>(false);
  // Separate from infoJSON, so each subcommand's --json writes to its own value.
  auto statusJSON = std::make_shared<bool>(false);
  auto* status = app.add_subcommand(
      "status", "Count the items, favourites, trash and collections, and the captures waiting.");
  status->group(kLibraryGroup);
  status->add_flag("--failed", *failed, "Also list the failed and stuck captures");
  status->add_flag("--json", *statusJSON, "One JSON object");
  onChosen(status, action, [failed, statusJSON] { return runStatus(*failed, *statusJSON); });
}

}  // namespace stowlet::cli
