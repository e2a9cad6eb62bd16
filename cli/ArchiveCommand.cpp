// `stowlet archive ID…|--missing`: snapshots of linked pages made here, for
// items the browser did not snapshot.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "Command.h"
#include "ErrorText.h"
#include "Formatting.h"
#include "ItemText.h"
#include "OpenLibrary.h"
#include "ProgressLine.h"
#include "ingest/PageArchiving.h"
#include "support/StowletError.h"

namespace stowlet::cli {
namespace {

struct ArchiveRequest {
  std::vector<std::string> ids;
  bool missing = false;
  bool json = false;
};

// Archives the items one at a time. A page that fails with a StowletError is reported and counted,
// and the loop goes on to the next.
int runArchive(const ArchiveRequest& request) {
  // True when both or neither were given: ids together with --missing make both sides true, and no
  // arguments make both false. Exactly one of the two must be chosen.
  if (request.missing == !request.ids.empty()) {
    throw UsageError(
        "Name the items to archive, or give --missing for every link without a snapshot.");
  }
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  PageArchiving archiving(library.store());
  std::vector<std::string> ids;
  if (request.missing) {
    ids = archiving.linksWithoutSnapshot();
  } else {
    // Replaces what the user typed, which may be only the start of an id, with the full ids of the
    // items found.
    for (const LibraryItem& item : library.items(request.ids)) ids.push_back(item.id);
  }
  // Nothing to do counts as success, and with --json the output is still an array, so a script can
  // parse it the same way.
  if (ids.empty()) {
    if (request.json) {
      std::cout << "[]\n";
    } else {
      std::cout << "Every link has a snapshot.\n";
    }
    return kDone;
  }

  ProgressLine progress("Archiving", "pages");
  nlohmann::json results = nlohmann::json::array();
  std::size_t failed = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Shows the number of pages dealt with before this one; the full count follows after the loop.
    progress.update(i, ids.size());
    const std::string& id = ids[i];
    // Looked up only for the title in the message; if the item is not found, its id is printed
    // instead.
    std::optional<LibraryItem> item = library.store().item(id);
    const std::string shown = id.substr(0, 8);
    try {
      const ArchiveOutcome outcome = archiving.archive(id);
      // The progress line is cleared before a result is printed, here and in the error branch, so
      // that the two do not run together.
      progress.clear();
      if (request.json) {
        results.push_back({{"id", id},
                           {"snapshot", outcome.snapshot.id},
                           {"bytes", outcome.snapshot.bytes},
                           {"resources", outcome.resourcesKept},
                           {"leftOut", outcome.resourcesLeftOut}});
      } else {
        std::cout << "Archived " << shown << "  " << (item ? displayTitle(*item) : id) << ": "
                  << humanBytes(static_cast<std::uint64_t>(outcome.snapshot.bytes)) << ", "
                  << counted(outcome.resourcesKept, "resource", "resources") << " inside";
        if (outcome.resourcesLeftOut > 0) {
          std::cout << ", " << outcome.resourcesLeftOut << " left out";
        }
        std::cout << ".\n";
      }
    } catch (const StowletError& error) {
      // Any other kind of exception leaves the loop and the function, and the JSON array, printed
      // only at the end, is then not written.
      ++failed;
      progress.clear();
      if (request.json) {
        results.push_back({{"id", id}, {"error", error.what()}});
      } else {
        std::cerr << "Could not archive " << shown << ": " << error.what() << "\n";
      }
    }
  }
  progress.update(ids.size(), ids.size());
  progress.finish();
  if (request.json) std::cout << results.dump(2) << "\n";
  return failed == 0 ? kDone : kFailed;
}

}  // namespace

void addArchiveCommand(CLI::App& app, Action& action) {
  // Shared with the callback, because parsing fills the request and runArchive reads it after this
  // function has returned.
  auto request = std::make_shared<ArchiveRequest>();
  auto* archive = app.add_subcommand(
      "archive",
      "Keep a snapshot of linked pages, fetched here: the page with its pictures and style, "
      "no scripts.");
  archive->group(kLibraryGroup);
  archive->add_option("ids", request->ids, "Items whose page to archive (ids or their start)");
  archive->add_flag("--missing", request->missing, "Every link in the library without a snapshot");
  archive->add_flag("--json", request->json, "One JSON array of what was kept or went wrong");
  onChosen(archive, action, [request] { return runArchive(*request); });
}

}  // namespace stowlet::cli
