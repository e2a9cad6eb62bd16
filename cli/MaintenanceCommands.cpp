// `stowlet repair [--thumbnails]` and `stowlet usage`.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <stop_token>
#include <string>

#include "Command.h"
#include "database/LibraryStore.h"
#include "maintenance/LibraryRepairs.h"
#include "maintenance/StorageUsage.h"

namespace stowlet::cli {
namespace {

std::atomic<bool> interrupted{false};

extern "C" void onRepairInterrupt(int) {
  interrupted.store(true);
}

// Decimal units, as disk makers count: "512 bytes", "1.5 MB", "120 GB".
std::string humanBytes(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static constexpr const char* units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // Decide the unit on the rounded figure, so 999,960 bytes reads "1.0 MB".
  while (unit + 1 < std::size(units) && value >= 999.5) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, value < 99.95 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

std::string counted(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void printReport(const RepairReport& report) {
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

int runRepair(bool thumbnails) {
  LibraryStore store(LibraryPaths::defaultRoot());
  LibraryRepairs repairs(store);
  const bool terminal = isatty(STDERR_FILENO) == 1;
  bool shown = false;
  const auto show = [&](const char* what, std::size_t done, std::size_t total) {
    if (!terminal) return;
    std::cerr << "\r" << what << " " << done << " of " << total << " items\x1b[K" << std::flush;
    shown = true;
  };

  RepairReport report;
  if (thumbnails) {
    report = repairs.regenerateThumbnails([&](RepairPhase, std::size_t done, std::size_t total) {
      show("Making thumbnails:", done, total);
    });
  } else {
    // An interrupt while the items are checked repairs what was checked so
    // far; once thumbnails are being made it ends the program as usual
    // (each item is written in its own transaction).
    std::stop_source stop;
    interrupted.store(false);
    std::signal(SIGINT, onRepairInterrupt);
    std::signal(SIGTERM, onRepairInterrupt);
    report = repairs.repairMissingThumbnails(
        stop.get_token(), [&](RepairPhase phase, std::size_t done, std::size_t total) {
          if (phase == RepairPhase::checking) {
            if (interrupted.load()) stop.request_stop();
            show("Checking:", done, total);
          } else {
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
            // Interrupted after the checking ended: end now, as the user asked.
            if (interrupted.load() && !stop.stop_requested()) std::raise(SIGINT);
            show("Making thumbnails:", done, total);
          }
        });
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (shown) std::cerr << "\n";
    shown = false;
    if (stop.stop_requested()) std::cout << "Interrupted: only the items checked were repaired.\n";
  }
  if (shown) std::cerr << "\n";
  if (thumbnails) {
    std::cout << "Thumbnails made anew for " << counted(report.itemsWritten, "item", "items")
              << ": " << report.thumbnailsMade << " made, " << report.thumbnailFailures
              << " could not be made, " << counted(report.missingOriginals, "original", "originals")
              << " missing.\n";
  } else {
    printReport(report);
  }
  return 0;
}

}  // namespace

void addMaintenanceCommands(CLI::App& app, Action& action) {
  auto thumbnails = std::make_shared<bool>(false);
  auto* repair = app.add_subcommand(
      "repair",
      "Mark missing originals, fix file kinds and X media records, make missing thumbnails.");
  repair->add_flag("--thumbnails", *thumbnails, "Make every thumbnail anew instead");
  onChosen(repair, action, [thumbnails] { return runRepair(*thumbnails); });

  onChosen(app.add_subcommand("usage", "Show the disk space the library takes, by kind."), action,
           [] {
             LibraryStore store(LibraryPaths::defaultRoot());
             const StorageUsage usage = storageUsage(store.paths());
             const auto bytes = [](std::int64_t value) {
               return humanBytes(static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0)));
             };
             std::cout << "Photos: " << bytes(usage.photos) << " ("
                       << counted(usage.photoCount, "file", "files") << ")\n"
                       << "Videos: " << bytes(usage.videos) << " ("
                       << counted(usage.videoCount, "file", "files") << ")\n"
                       << "Other files: " << bytes(usage.files) << " ("
                       << counted(usage.fileCount, "file", "files") << ")\n"
                       << "Library data: " << bytes(usage.library) << "\n"
                       << "Total: " << bytes(usage.total()) << "\n";
             if (const auto capacity = store.paths().diskCapacity()) {
               std::cout << "Disk capacity: " << humanBytes(*capacity) << "\n";
             } else {
               std::cout << "Disk capacity: unknown\n";
             }
             return 0;
           });
}

}  // namespace stowlet::cli
