#include "ProcessCommand.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "ingest/CaptureIngest.h"

namespace stowlet::cli {
namespace {

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int) {
  interrupted.store(true);
}

struct Tally {
  std::mutex mutex;
  std::size_t saved = 0, duplicates = 0, partial = 0, failed = 0;
  bool claimFailed = false;

  std::size_t done() const { return saved + duplicates + failed; }
};

void showProgress(Tally& tally, bool terminal) {
  if (!terminal) return;
  std::cerr << "\rProcessed " << tally.done() << " captures (" << tally.failed << " failed)"
            << std::flush;
}

// One worker: claim, save, record the outcome, until nothing is due. A row
// is claimed in a transaction, so workers here and in other processes never
// take the same capture twice.
void work(CaptureInbox& inbox, CaptureIngest& ingest, Tally& tally, const ProcessOptions& options,
          bool terminal) {
  while (!interrupted.load()) {
    std::optional<QueueEntry> entry;
    try {
      entry = inbox.claimNext();
    } catch (const std::exception& error) {
      // The row stays as it was; report it rather than spin on it.
      std::lock_guard lock(tally.mutex);
      if (!tally.claimFailed) std::cerr << (terminal ? "\n" : "") << error.what() << "\n";
      tally.claimFailed = true;
      return;
    }
    if (!entry) {
      if (!options.watch) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      continue;
    }
    std::optional<std::string> failure;
    bool duplicate = false, partial = false;
    try {
      const SaveResult result = ingest.saveCapture(entry->payload);
      duplicate = result.duplicate;
      partial = result.item.isPartial;
    } catch (const std::exception& error) {
      failure = error.what();
    }
    try {
      inbox.finish(*entry, failure, duplicate, partial);
    } catch (const std::exception& error) {
      // The row stays "processing" and is claimed again after five minutes.
      std::lock_guard lock(tally.mutex);
      std::cerr << (terminal ? "\n" : "") << error.what() << "\n";
    }
    std::lock_guard lock(tally.mutex);
    if (failure) {
      ++tally.failed;
    } else if (duplicate) {
      ++tally.duplicates;
    } else {
      ++tally.saved;
    }
    if (!failure && partial) ++tally.partial;
    showProgress(tally, terminal);
  }
}

}  // namespace

int runProcess(const std::filesystem::path& root, const ProcessOptions& options) {
  LibraryStore store(root);
  CaptureInbox inbox(store);
  CaptureIngest ingest(store);
  const bool terminal = isatty(STDERR_FILENO) == 1;
  interrupted.store(false);
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);

  Tally tally;
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < std::max<std::size_t>(1, options.jobs); ++i) {
      workers.emplace_back([&] { work(inbox, ingest, tally, options, terminal); });
    }
  }
  if (terminal && tally.done() > 0) std::cerr << "\n";
  std::cout << "Processed " << tally.done() << " captures: " << tally.saved << " new, "
            << tally.duplicates << " already saved, " << tally.partial << " partial, "
            << tally.failed << " failed.\n";
  return tally.claimFailed ? 1 : 0;
}

}  // namespace stowlet::cli
