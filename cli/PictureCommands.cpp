// `stowlet index` (fill the picture tables for the whole library) and
// `stowlet duplicates [--distance N] [--json]` (groups of items holding
// near-identical pictures).
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "Command.h"
#include "ErrorText.h"
#include "Formatting.h"
#include "ItemText.h"
#include "OpenLibrary.h"
#include "ProgressLine.h"
#include "ingest/PictureIndexer.h"
#include "library/DuplicateGroups.h"
#include "library/HashIndex.h"
#include "support/NumberText.h"

namespace stowlet::cli {
namespace {

std::atomic<bool> indexInterrupted{false};

extern "C" void onIndexInterrupt(int) {
  indexInterrupted.store(true);
}

// Indexing reads every thumbnail and may run for hours on a large library:
// it yields the processor and the disk to capture and browsing. Neither
// call matters enough to fail the command.
void lowerPriority() {
  (void)setpriority(PRIO_PROCESS, 0, 10);
  // ioprio_set(IOPRIO_WHO_PROCESS, this process, class idle): glibc has no
  // wrapper for it.
  constexpr int kWhoProcess = 1;
  constexpr int kClassIdle = 3;
  constexpr int kClassShift = 13;
  (void)syscall(SYS_ioprio_set, kWhoProcess, 0, kClassIdle << kClassShift);
}

int runIndex() {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  lowerPriority();
  ProgressLine progress("Indexing pictures", "items");
  indexInterrupted.store(false);
  std::signal(SIGINT, onIndexInterrupt);
  std::signal(SIGTERM, onIndexInterrupt);
  const PictureIndexer::Tally tally =
      PictureIndexer(library.store())
          .indexLibrary([&](std::size_t done, std::size_t total) { progress.update(done, total); },
                        indexInterrupted);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  progress.finish();
  std::cout << "Fingerprinted "
            << counted(static_cast<std::int64_t>(tally.pictures), "picture", "pictures") << " of "
            << countedItems(tally.items) << ".\n";
  if (indexInterrupted.load()) {
    std::cout << "Interrupted: run `stowlet index` again to go on where it stopped.\n";
  }
  return kDone;
}

std::string hashHex(std::uint64_t hash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

int runDuplicates(const std::string& distanceText, bool json) {
  const std::optional<std::int64_t> distance =
      parseInteger(distanceText, IntegerSign::refused, 0, HashIndex::kMaxDistance);
  if (!distance) {
    throw UsageError("--distance takes a whole number from 0 to " +
                     std::to_string(HashIndex::kMaxDistance) + ", not " + distanceText + ".");
  }
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  const std::vector<DuplicateGroup> groups =
      duplicateGroups(library.store(), static_cast<int>(*distance));
  std::size_t number = 0;
  for (const DuplicateGroup& group : groups) {
    ++number;
    if (json) {
      nlohmann::json pictures = nlohmann::json::array();
      for (const PictureHash& picture : group.pictures) {
        pictures.push_back({{"item", picture.itemID},
                            {"position", picture.position},
                            {"hash", hashHex(picture.hash)}});
      }
      std::cout << jsonText({{"group", number},
                             {"distance", group.distance},
                             {"items", group.itemIDs},
                             {"pictures", pictures}})
                << "\n";
      continue;
    }
    std::cout << "Group " << number << ": " << countedItems(group.itemIDs.size())
              << ", pictures up to " << counted(group.distance, "bit", "bits") << " apart\n";
    for (const std::string& id : group.itemIDs) {
      const std::optional<LibraryItem> item = library.store().item(id);
      std::cout << "  " << (item ? itemLine(*item) : id) << "\n";
    }
  }
  if (!json && groups.empty()) std::cout << "No near-identical pictures.\n";
  std::cout << std::flush;
  return kDone;
}

}  // namespace

void addPictureCommands(CLI::App& app, Action& action) {
  auto* index = app.add_subcommand(
      "index", "Fingerprint every picture and video poster for duplicates and colours.");
  index->group(kLibraryGroup);
  onChosen(index, action, [] { return runIndex(); });

  auto distance = std::make_shared<std::string>(std::to_string(kDefaultDuplicateDistance));
  auto json = std::make_shared<bool>(false);
  auto* duplicates =
      app.add_subcommand("duplicates",
                         "List groups of items that hold the same picture (resized, re-encoded or "
                         "slightly cropped).");
  duplicates->group(kFindGroup);
  duplicates
      ->add_option("--distance", *distance,
                   "Bits in which two pictures' hashes may differ (0 to " +
                       std::to_string(HashIndex::kMaxDistance) + ", default " +
                       std::to_string(kDefaultDuplicateDistance) + ")")
      ->type_name("N");
  duplicates->add_flag("--json", *json, "One JSON object per group");
  onChosen(duplicates, action, [distance, json] { return runDuplicates(*distance, *json); });
}

}  // namespace stowlet::cli
