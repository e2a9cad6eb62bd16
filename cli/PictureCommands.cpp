// `stowlet index` (fill the picture tables for the whole library) and
// `stowlet duplicates [--distance N] [--json]` (groups of items holding
// near-identical pictures).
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
#include "TextLanguages.h"
#include "ingest/PictureIndexer.h"
#include "ingest/TextIndexer.h"
#include "library/DuplicateGroups.h"
#include "library/HashIndex.h"
#include "library/ItemMerge.h"
#include "support/LowPriority.h"
#include "support/NumberText.h"

namespace stowlet::cli {
namespace {

// Registers the index and duplicates commands. Indexing fingerprints pictures and then reads the
// text in them, in two phases that each show their own progress and end with a count; duplicates
// lists groups of matching pictures or merges one of them. This flag links the signal handler to
// both phases: runIndex clears it, passes it to the indexers and the recognition settings, and
// checks it between the phases and at the end.
std::atomic<bool> indexInterrupted{false};

// Only sets the flag, as a signal handler may do little more; the indexers it is passed to do the
// stopping.
extern "C" void onIndexInterrupt(int) {
  indexInterrupted.store(true);
}

int runIndex(const std::string& languages, bool skipText, const std::string& jobsText) {
  RecognitionSettings settings = recognitionSettings(languages);
  // Interrupted, the pictures being read are given up and read next time.
  settings.stop = &indexInterrupted;
  const std::optional<std::int64_t> jobs = parseInteger(jobsText, IntegerSign::refused, 1, 16);
  // The options are checked before the library is opened, so a mistyped value is reported without
  // any work being done. The value arrives as text, which lets the message quote what was typed.
  if (!jobs) throw UsageError("--jobs takes a whole number from 1 to 16, not " + jobsText + ".");
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  // Indexing reads every picture and may run for hours on a large library:
  // it yields the processor and the disk to capture and browsing.
  lowerThisThreadsPriority();
  // Cleared before the handlers are installed, so that an interrupt arriving just after them is
  // kept.
  indexInterrupted.store(false);
  std::signal(SIGINT, onIndexInterrupt);
  std::signal(SIGTERM, onIndexInterrupt);
  const auto show = [](ProgressLine& progress) {
    // The returned callback refers to the progress line and does not own it, so it may be used
    // only while that line exists. Both calls below pass it straight to an indexer that runs
    // inside the line's block.
    return [&progress](std::size_t done, std::size_t total) { progress.update(done, total); };
  };
  PictureIndexer::Tally pictures;
  {
    // The block ends the progress line before the summary is printed. The text phase below is
    // arranged the same way.
    ProgressLine progress("Fingerprinting pictures", "items");
    pictures = PictureIndexer(library.store()).indexLibrary(show(progress), indexInterrupted);
  }
  std::cout << "Fingerprinted "
            << counted(static_cast<std::int64_t>(pictures.pictures), "picture", "pictures")
            << " of " << countedItems(pictures.items) << ".\n";
  // An interrupt during the fingerprints skips the second phase altogether, so no text count is
  // printed for work that was never begun.
  if (!skipText && !indexInterrupted.load()) {
    TextIndexer::Tally text;
    {
      ProgressLine progress("Reading text", "items");
      text = TextIndexer(library.store(), settings)
                 .indexLibrary(show(progress), indexInterrupted, static_cast<std::size_t>(*jobs));
    }
    std::cout << "Read the text of "
              << counted(static_cast<std::int64_t>(text.attachments), "picture or document",
                         "pictures and documents")
              << " of " << countedItems(text.items);
    if (text.notes > 0) std::cout << "; " << text.notes << " gave no text in time";
    std::cout << ".\n";
  }
  // The default actions return only after both phases, so an interrupt between them still sets the
  // flag and leads to the message below.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  if (indexInterrupted.load()) {
    std::cout << "Interrupted: run `stowlet index` again to go on where it stopped.\n";
  }
  return kDone;
}

std::string hashHex(std::uint64_t hash) {
  // Sixteen hexadecimal digits and the closing null. Leading zeros are kept so that every hash has
  // the same width: 255 becomes 00000000000000ff. As text it also survives JSON readers that hold
  // numbers as doubles, which are exact only up to 2^53.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

int runDuplicates(const std::string& distanceText, bool json, const std::string& merge) {
  const std::optional<std::int64_t> distance =
      parseInteger(distanceText, IntegerSign::refused, 0, HashIndex::kMaxDistance);
  if (!distance) {
    throw UsageError("--distance takes a whole number from 0 to " +
                     std::to_string(HashIndex::kMaxDistance) + ", not " + distanceText + ".");
  }
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  // The groups are worked out afresh on each run and their numbers are not stored. A number given
  // to --merge therefore fits only a listing made with the same --distance while the library has
  // not changed.
  const std::vector<DuplicateGroup> groups =
      duplicateGroups(library.store(), static_cast<int>(*distance));
  if (!merge.empty()) {
    const std::optional<std::int64_t> chosen = parseInteger(merge, IntegerSign::refused, 1);
    // The parser has already refused anything below 1, so the cast to an unsigned type cannot
    // wrap. With no groups at all, every number is too large and the message says that there are
    // none.
    if (!chosen || static_cast<std::size_t>(*chosen) > groups.size()) {
      throw UsageError("--merge takes the number of a group `stowlet duplicates` lists (" +
                       (groups.empty() ? std::string("there are none")
                                       : "1 to " + std::to_string(groups.size())) +
                       "), not " + merge + ".");
    }
    // Groups are numbered from 1 for people and stored from 0, so group 3 is the element at index
    // 2.
    const DuplicateGroup& group = groups[static_cast<std::size_t>(*chosen) - 1];
    const std::string kept = bestOfGroup(library.store(), group.itemIDs);
    const MergeResult result = mergeItems(library.store(), kept, group.itemIDs);
    // Read again after the merge, so that the line shows the item as it is now; its id stands in
    // if it cannot be found.
    const std::optional<LibraryItem> item = library.store().item(result.keptID);
    std::cout << "Merged " << countedItems(group.itemIDs.size()) << " into "
              << (item ? itemLine(*item) : result.keptID) << "; "
              << countedItems(result.trashedIDs.size())
              << " moved to the trash (`stowlet restore` brings them back).\n";
    // Merging ends the command here, so no listing follows and the result is told as text whether
    // or not JSON was asked for.
    return kDone;
  }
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
      // Each group is an object of its own and not an element of one array, so a reader can take
      // the groups one by one.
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
  // With JSON, no groups means no output, so a program reading it never meets this sentence.
  if (!json && groups.empty()) std::cout << "No near-identical pictures.\n";
  std::cout << std::flush;
  return kDone;
}

}  // namespace

void addPictureCommands(CLI::App& app, Action& action) {
  auto* index = app.add_subcommand(
      "index",
      "Fingerprint every picture and video poster for duplicates and colours, and read the text "
      "in pictures and PDFs for search.");
  index->group(kLibraryGroup);
  auto languages = std::make_shared<std::string>();
  auto skipText = std::make_shared<bool>(false);
  index
      ->add_option("--languages", *languages,
                   "Languages of the text in pictures, joined by '+' (default "
                   "$STOWLET_TEXT_LANGUAGES, else eng); each needs its tesseract-ocr-LANG package")
      ->type_name("LANGS");
  index->add_flag("--no-text", *skipText, "Only fingerprints; leave the text in pictures unread");
  // Kept as text, default included, so that runIndex does the range check and words the error
  // itself. The same holds for --distance and --merge below.
  auto jobs = std::make_shared<std::string>("2");
  index
      ->add_option("--jobs", *jobs,
                   "Pictures read at once, each by an engine of its own (default 2, up to 16)")
      ->type_name("N");
  onChosen(index, action,
           [languages, skipText, jobs] { return runIndex(*languages, *skipText, *jobs); });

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
  // Left empty unless the option is given, which is how runDuplicates tells listing from merging.
  auto merge = std::make_shared<std::string>();
  duplicates
      ->add_option("--merge", *merge,
                   "Merge the items of this group into its best copy, which keeps every address, "
                   "text, tag and collection; the others go to the trash")
      ->type_name("GROUP");
  onChosen(duplicates, action,
           [distance, json, merge] { return runDuplicates(*distance, *json, *merge); });
}

}  // namespace stowlet::cli
