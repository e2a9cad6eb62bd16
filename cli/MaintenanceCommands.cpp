// `stowlet repair [--thumbnails]` and `stowlet usage`.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <memory>
#include <stop_token>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "Command.h"
#include "Formatting.h"
#include "OpenLibrary.h"
#include "ProgressLine.h"
#include "maintenance/LibraryRepairs.h"
#include "maintenance/OrphanOriginals.h"
#include "maintenance/SnapshotRepairs.h"
#include "maintenance/StorageUsage.h"

namespace stowlet::cli {
namespace {

// Registers the repair and usage commands and prints what the core's repair, scan and storage
// operations return. The repair callback picks one of two runs: the ordinary one mends items and
// only lists unreferenced files, while the orphan run deletes them. Both sweep the snapshots of
// items that are gone, then hand their results to the same print helpers. This flag is shared with
// the signal handler, which sets it; runRepair clears it before installing the handler and reads
// it from the progress callback.
std::atomic<bool> interrupted{false};

// Does nothing but store to an atomic, since little else is allowed inside a signal handler. The
// request to stop is made later, from ordinary code in runRepair's progress callback.
extern "C" void onRepairInterrupt(int) {
  interrupted.store(true);
}

void printReport(const RepairReport& report) {
  // A report equal to a freshly made one means the run had nothing to tell. Otherwise the two
  // lines about X posts appear only when their counts are above zero, but the summary line is
  // printed in full, zeros included.
  if (report == RepairReport{}) {
    std::cout << "Nothing needed repair.\n";
    return;
  }
  if (report.retiredStills > 0) {
    std::cout << "Still images retired beside the videos of "
              << counted(report.retiredStills, "X post", "X posts") << ".\n";
  }
  if (report.refetchedItems > 0) {
    std::cout << "Image links fixed in " << counted(report.refetchedItems, "X post", "X posts")
              << "; their media will be fetched again by `stowlet process`.\n";
  }
  std::cout << counted(report.itemsWritten, "item", "items")
            << " repaired: " << counted(report.thumbnailsMade, "thumbnail", "thumbnails")
            << " made, " << report.thumbnailFailures << " could not be made, "
            << counted(report.missingOriginals, "original", "originals") << " missing, "
            << report.restoredOriginals << " back, "
            << counted(report.correctedKinds, "file kind", "file kinds") << " corrected.\n";
}

// "2 originals and 1 thumbnail": `files` counted by the folder each is in,
// every noun after `adjective` ("newer ").
std::string byKind(const std::vector<std::string>& files, const std::string& adjective = "") {
  struct Kind {
    const char* folder;
    const char* one;
    const char* many;
    std::int64_t count = 0;
  };
  // The table is local, so its counts start at zero on each call. Its order is also the order of
  // the kinds in the text, whatever order the files come in.
  Kind kinds[] = {{"originals/", "original", "originals"},
                  {"thumbnails/", "thumbnail", "thumbnails"},
                  {"previews/", "preview", "previews"}};
  for (const std::string& file : files) {
    for (Kind& kind : kinds) {
      // A file belongs to the folder its path begins with, so the paths must be relative to the
      // library and use forward slashes. A path under none of the three folders adds to no count.
      if (file.starts_with(kind.folder)) ++kind.count;
    }
  }
  std::vector<std::string> parts;
  for (const Kind& kind : kinds) {
    if (kind.count == 0) continue;
    // The joined nouns are temporaries that live until the end of this statement, so the pointers
    // taken from them hold for the whole call to counted.
    parts.push_back(
        counted(kind.count, (adjective + kind.one).c_str(), (adjective + kind.many).c_str()));
  }
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The last part is joined with "and", the earlier ones with commas: three parts give "2
    // originals, 1 thumbnail and 4 previews", two give "2 originals and 1 thumbnail", and one
    // stands alone.
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

// The unreferenced files a run found or removed, and those left because
// they are too new to tell.
void printOrphans(const OrphanScan& scan, bool removed) {
  const auto count = static_cast<std::int64_t>(scan.files.size());
  if (count > 0) {
    const std::string bytes = humanBytes(static_cast<std::uint64_t>(scan.bytes));
    if (removed) {
      std::cout << "Removed " << byKind(scan.files) << " that no item refers to (" << bytes
                << ").\n";
    } else {
      std::cout << byKind(scan.files) << " (" << bytes
                << ") no item refers to; `stowlet repair --orphans` removes "
                << (count == 1 ? "it" : "them") << ".\n";
    }
  } else if (removed) {
    // Said only when removal was asked for, so that the run does not end without an answer. An
    // ordinary repair that finds no such file stays silent here.
    std::cout << "No original, thumbnail or preview was left without an item.\n";
  }
  if (!scan.recentFiles.empty()) {
    std::cout << byKind(scan.recentFiles, "newer ")
              << " that no item refers to yet, less than an hour old, "
              << (scan.recentFiles.size() == 1 ? "is" : "are") << " left alone.\n";
  }
}

// What repair found among the snapshots; `removed` when the unreferenced
// files were removed.
void printSnapshots(const SnapshotScan& scan, std::int64_t swept, bool removed) {
  // The count comes as a separate argument because the sweep is a step of its own that both runs
  // make before they scan, so it is told the same way whether or not files were removed.
  if (swept > 0) {
    std::cout << "Removed " << counted(swept, "snapshot", "snapshots")
              << " of items that no longer exist.\n";
  }
  if (!scan.missingFiles.empty()) {
    std::cout << counted(static_cast<std::int64_t>(scan.missingFiles.size()), "snapshot",
                         "snapshots")
              << " lost their file:";
    for (const SnapshotRecord& record : scan.missingFiles) std::cout << " " << record.file;
    std::cout << "\n";
  }
  if (!scan.unreferenced.empty()) {
    const auto count = static_cast<std::int64_t>(scan.unreferenced.size());
    const std::string bytes = humanBytes(static_cast<std::uint64_t>(scan.unreferencedBytes));
    if (removed) {
      std::cout << "Removed " << counted(count, "snapshot file", "snapshot files")
                << " that no snapshot refers to (" << bytes << ").\n";
    } else {
      std::cout << counted(count, "snapshot file", "snapshot files") << " (" << bytes
                << ") no snapshot refers to; `stowlet repair --orphans` removes "
                << (count == 1 ? "it" : "them") << ".\n";
    }
  }
  if (!scan.recentUnreferenced.empty()) {
    std::cout << counted(static_cast<std::int64_t>(scan.recentUnreferenced.size()),
                         "newer snapshot file", "newer snapshot files")
              << " that no snapshot refers to yet, less than an hour old, "
              << (scan.recentUnreferenced.size() == 1 ? "is" : "are") << " left alone.\n";
  }
}

int runOrphanRemoval() {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  printOrphans(OrphanOriginals(library.store()).remove(), true);
  SnapshotRepairs snapshots(library.store());
  // Swept before the files are looked at, so that removeUnreferenced works from the snapshots that
  // remain. The count gets its own variable because C++ does not fix the order in which the
  // arguments of one call are evaluated.
  const std::int64_t swept = snapshots.sweepItemless();
  printSnapshots(snapshots.removeUnreferenced(), swept, true);
  return kDone;
}

int runRepair(bool thumbnails) {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  LibraryRepairs repairs(library.store());
  ProgressLine progress(thumbnails ? "Making thumbnails" : "Checking", "items");
  // Whether the line already says that thumbnails are being made. It starts true when that is the
  // first label, so show restarts the line at most once, at the change from checking to
  // thumbnails.
  bool making = thumbnails;
  const auto show = [&](RepairPhase phase, std::size_t done, std::size_t total) {
    if (phase == RepairPhase::thumbnails && !making) {
      making = true;
      progress.restart("Making thumbnails");
    }
    progress.update(done, total);
  };

  RepairReport report;
  if (thumbnails) {
    // No handler is installed on this path, so an interrupt keeps the effect it had when the
    // command started.
    report = repairs.regenerateThumbnails(show);
  } else {
    // An interrupt while the items are checked repairs what was checked so
    // far; once thumbnails are being made it ends the program as usual
    // (each item is written in its own transaction).
    std::stop_source stop;
    // Cleared before the handlers go in, so that an interrupt arriving right after them is not
    // wiped out.
    interrupted.store(false);
    std::signal(SIGINT, onRepairInterrupt);
    std::signal(SIGTERM, onRepairInterrupt);
    report = repairs.repairMissingThumbnails(
        stop.get_token(), [&](RepairPhase phase, std::size_t done, std::size_t total) {
          if (phase == RepairPhase::checking) {
            // The flag is turned into a stop request here, at the next progress call, so an
            // interrupt takes effect between two reports and not at once.
            if (interrupted.load()) stop.request_stop();
            show(phase, done, total);
          } else {
            // Reached on each thumbnail report; setting the default action again changes nothing.
            // From here a new interrupt ends the program directly, without going through the flag.
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
            // Interrupted after the checking ended: end now, as the user asked.
            if (interrupted.load() && !stop.stop_requested()) std::raise(SIGINT);
            show(phase, done, total);
          }
        });
    // Restored once more because a run with no thumbnails to make may never enter the other phase,
    // which would leave the handlers in place for the scans below.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // Finished before the message, so that the two do not share a line. The call after the
    // branches then comes a second time on this path, so finish has to bear being repeated.
    progress.finish();
    if (stop.stop_requested()) std::cout << "Interrupted: only the items checked were repaired.\n";
  }
  progress.finish();
  if (thumbnails) {
    std::cout << "Thumbnails made anew for " << counted(report.itemsWritten, "item", "items")
              << ": " << report.thumbnailsMade << " made, " << report.thumbnailFailures
              << " could not be made, " << counted(report.missingOriginals, "original", "originals")
              << " missing.\n";
  } else {
    printReport(report);
  }
  // Only scans: the ordinary run names these files and leaves their removal to the orphan run.
  // Coming after the repairs, it sees the library as they left it.
  printOrphans(OrphanOriginals(library.store()).scan(), false);
  SnapshotRepairs snapshots(library.store());
  const std::int64_t swept = snapshots.sweepItemless();
  printSnapshots(snapshots.scan(), swept, false);
  return kDone;
}

int runUsage(bool json) {
  OpenLibrary library(OpenLibrary::IfMissing::refuse);
  const LibraryPaths& paths = library.store().paths();
  const StorageUsage usage = storageUsage(paths);
  const std::optional<std::uint64_t> capacity = paths.diskCapacity();
  if (json) {
    nlohmann::json object{{"photos", usage.photos},   {"photoCount", usage.photoCount},
                          {"videos", usage.videos},   {"videoCount", usage.videoCount},
                          {"files", usage.files},     {"fileCount", usage.fileCount},
                          {"library", usage.library}, {"total", usage.total()}};
    object["snapshots"] = usage.snapshots;
    object["snapshotCount"] = usage.snapshotCount;
    // The key is left out when the capacity is unknown, so readers of the JSON must expect it to
    // be absent; the text form prints "unknown" instead.
    if (capacity) object["diskCapacity"] = *capacity;
    std::cout << jsonText(object) << "\n";
    return kDone;
  }
  const auto bytes = [](std::int64_t value) {
    // Held at zero before the cast, since a negative size would become a huge unsigned one: -1
    // would turn into 18446744073709551615 bytes. The JSON above carries the values as they are.
    return humanBytes(static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0)));
  };
  std::cout << "Photos: " << bytes(usage.photos) << " ("
            << counted(usage.photoCount, "file", "files") << ")\n"
            << "Videos: " << bytes(usage.videos) << " ("
            << counted(usage.videoCount, "file", "files") << ")\n"
            << "Other files: " << bytes(usage.files) << " ("
            << counted(usage.fileCount, "file", "files") << ")\n"
            << "Page snapshots: " << bytes(usage.snapshots) << " ("
            << counted(usage.snapshotCount, "file", "files") << ")\n"
            << "Library data: " << bytes(usage.library) << "\n"
            << "Total: " << bytes(usage.total()) << "\n"
            << "Disk capacity: " << (capacity ? humanBytes(*capacity) : "unknown") << "\n";
  return kDone;
}

}  // namespace

void addMaintenanceCommands(CLI::App& app, Action& action) {
  // CLI11 keeps a reference to this value and fills it while parsing, after this function has
  // returned. The callback's copy of the pointer keeps the value alive until then, so a plain
  // local would dangle.
  auto thumbnails = std::make_shared<bool>(false);
  auto orphans = std::make_shared<bool>(false);
  auto* repair = app.add_subcommand(
      "repair",
      "Mark missing originals, fix file kinds and X media records, make missing thumbnails.");
  repair->group(kLibraryGroup);
  auto* thumbnailsFlag =
      repair->add_flag("--thumbnails", *thumbnails, "Make every thumbnail anew instead");
  repair
      ->add_flag("--orphans", *orphans,
                 "Remove originals, thumbnails and previews no item refers to (older than an hour) "
                 "instead")
      ->excludes(thumbnailsFlag);
  onChosen(repair, action, [thumbnails, orphans] {
    // The flags are read when the chosen command runs, not when it is registered. Since the two
    // exclude each other, the orphan run never has to consider the thumbnails flag.
    return *orphans ? runOrphanRemoval() : runRepair(*thumbnails);
  });

  auto usageJSON = std::make_shared<bool>(false);
  auto* usage = app.add_subcommand("usage", "Show the disk space the library takes, by kind.");
  usage->group(kLibraryGroup);
  usage->add_flag("--json", *usageJSON, "One JSON object (sizes in bytes)");
  onChosen(usage, action, [usageJSON] { return runUsage(*usageJSON); });
}

}  // namespace stowlet::cli
