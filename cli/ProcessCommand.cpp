#include "ProcessCommand.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>
#include <vector>

#include "BackgroundTextReader.h"
#include "Command.h"
#include "ErrorText.h"
#include "Formatting.h"
#include "OpenLibrary.h"
#include "ProgressLine.h"
#include "TextLanguages.h"
#include "database/CaptureFailure.h"
#include "database/LibraryStore.h"
#include "database/SearchIndex.h"
#include "files/SnapshotUpload.h"
#include "files/StagingFile.h"
#include "ingest/CaptureIngest.h"
#include "ingest/PictureIndexer.h"
#include "ingest/PoliteClaims.h"
#include "net/HostPacer.h"
#include "support/ErrorSentence.h"
#include "support/Mutex.h"

namespace stowlet::cli {
namespace {

std::atomic<bool> processInterrupted{false};

extern "C" void onInterrupt(int) {
  processInterrupted.store(true);
}

struct Tally {
  Mutex mutex;
  std::size_t saved GUARDED_BY(mutex) = 0;
  std::size_t duplicates GUARDED_BY(mutex) = 0;
  std::size_t partial GUARDED_BY(mutex) = 0;
  std::size_t failed GUARDED_BY(mutex) = 0;
  bool claimFailed GUARDED_BY(mutex) = false;
  std::size_t due GUARDED_BY(mutex) = 0;  // captures due when processing began

  std::size_t done() const REQUIRES(mutex) { return saved + duplicates + failed; }
};

struct Outcome {
  std::optional<std::string> failure;
  bool duplicate = false;
  bool partial = false;
};

// One line for a service's journal: what became of one capture.
std::string outcomeLine(const std::string& url, const Outcome& outcome) {
  if (outcome.failure) return "Failed: " + url + ": " + asSentence(*outcome.failure);
  if (outcome.duplicate)
    return std::string(outcome.partial ? "Saved again, in part: " : "Saved again: ") + url;
  return std::string(outcome.partial ? "Saved in part: " : "Saved: ") + url;
}

class Processor {
 public:
  Processor(OpenLibrary& library, const ProcessOptions& options, BackgroundTextReader& text)
      : library_(library),
        text_(text),
        pacer_(std::make_shared<HostPacer>(limitsOf(options))),
        claims_(library.store(), *pacer_),
        ingest_(library.store(), AddressPolicy{}, pacer_),
        options_(options),
        progress_("Processing", "captures"),
        // Journals get a line per capture; a terminal gets the progress line.
        lineEach_(options.watch && !progress_.onTerminal()) {}

  Tally& tally() { return tally_; }
  PoliteClaims& claims() { return claims_; }
  void finishProgress() EXCLUDES(tally_.mutex) {
    MutexLock lock(tally_.mutex);
    progress_.finish();
  }

  // One worker: claim, save, record the outcome, until nothing is due. A row
  // is claimed in a transaction, so workers here and in other processes
  // never take the same capture twice.
  void work() {
    while (!processInterrupted.load()) {
      std::optional<QueueEntry> entry;
      try {
        std::size_t unreadable = 0;
        entry = claims_.next(unreadable);
        if (unreadable > 0) {
          MutexLock lock(tally_.mutex);
          tally_.failed += unreadable;
        }
      } catch (const std::exception& error) {
        // The row stays as it was; report it rather than spin on it.
        MutexLock lock(tally_.mutex);
        if (!tally_.claimFailed) report(errorSentence(error));
        tally_.claimFailed = true;
        return;
      }
      if (!entry) {
        // Captures this run put off for their hosts are still this run's.
        const auto putOff = claims_.soonestPutOff();
        if (!options_.watch && !putOff) return;
        const auto now = std::chrono::steady_clock::now();
        auto wake = now + std::chrono::milliseconds(500);
        if (putOff) wake = std::clamp(*putOff, now + std::chrono::milliseconds(5), wake);
        std::this_thread::sleep_until(wake);
        continue;
      }
      Outcome outcome;
      try {
        outcome = save(entry->payload);
      } catch (const RateLimitedError& refusal) {
        // Put off without an attempt counted; failed when refused too often.
        if (claims_.refused(*entry, refusal.until())) continue;
        outcome.failure = errorSentence(refusal);
      }
      try {
        library_.inbox().finish(*entry, outcome.failure, outcome.duplicate, outcome.partial);
      } catch (const std::exception& error) {
        // The row stays "processing" and is claimed again after five minutes.
        MutexLock lock(tally_.mutex);
        report(errorSentence(error));
      }
      // Later captures of the same item may be claimed from now on.
      claims_.finished(*entry);
      count(entry->payload.url, outcome);
    }
  }

 private:
  // Throws RateLimitedError when the capture's host refused it for now.
  Outcome save(const CapturePayload& payload) {
    Outcome outcome;
    try {
      const SaveResult result = ingest_.saveCapture(payload);
      outcome.duplicate = result.duplicate;
      outcome.partial = result.item.isPartial;
      fingerprint(result.item.id);
      text_.add(result.item.id);
    } catch (const RateLimitedError&) {
      throw;
    } catch (const std::exception& error) {
      outcome.failure = errorSentence(error);
    }
    return outcome;
  }

  // The capture is saved whatever happens here: its pictures' hashes and
  // colours are derived data that `stowlet index` makes later.
  void fingerprint(const std::string& itemID) {
    try {
      PictureIndexer(library_.store()).indexItem(itemID);
    } catch (const std::exception& error) {
      MutexLock lock(tally_.mutex);
      report("Pictures of " + itemID + " not fingerprinted: " + errorSentence(error));
    }
  }

  void count(const std::string& url, const Outcome& outcome) {
    MutexLock lock(tally_.mutex);
    if (outcome.failure) {
      ++tally_.failed;
    } else if (outcome.duplicate) {
      ++tally_.duplicates;
    } else {
      ++tally_.saved;
    }
    if (!outcome.failure && outcome.partial) ++tally_.partial;
    if (lineEach_) std::cout << outcomeLine(url, outcome) << std::endl;
    // More may come due while it works (new captures, back-offs ending).
    progress_.update(tally_.done(), options_.watch
                                        ? std::nullopt
                                        : std::optional(std::max(tally_.due, tally_.done())));
  }

  // A message in place of the progress line, which the next update redraws.
  void report(const std::string& message) REQUIRES(tally_.mutex) {
    progress_.clear();
    std::cerr << message << "\n";
  }

  static HostLimits limitsOf(const ProcessOptions& options) {
    HostLimits limits;
    limits.perHost = std::max<std::size_t>(1, options.perHost);
    limits.gap = std::chrono::milliseconds(options.hostGapMilliseconds);
    return limits;
  }

  OpenLibrary& library_;
  BackgroundTextReader& text_;
  std::shared_ptr<HostPacer> pacer_;  // shared by the workers' downloads
  PoliteClaims claims_;
  CaptureIngest ingest_;  // shared by the workers
  const ProcessOptions& options_;
  Tally tally_;
  // Drawn by one worker at a time.
  ProgressLine progress_ GUARDED_BY(tally_.mutex);
  const bool lineEach_;
};

// Captures this run could not take because another processor claimed them
// and has not finished them: one at work, or one killed before it finished,
// whose claim runs out in time. Said after the tally, so that "0 captures"
// is never all a person hears while captures wait.
void reportHeld(OpenLibrary& library) {
  const std::vector<CaptureFailure> held = library.inbox().heldCaptures();
  if (held.empty()) return;
  double last = 0;
  for (const CaptureFailure& capture : held) last = std::max(last, capture.nextAttempt.value_or(0));
  const bool one = held.size() == 1;
  std::cout << counted(static_cast<std::int64_t>(held.size()), "capture", "captures")
            << (one ? " is" : " are")
            << " held by another processor, at work or stopped before it finished; if it has "
               "stopped, `stowlet process` takes "
            << (one ? "it" : "them") << " up again within "
            << duration(last - library.store().time()) << " (`stowlet failures` lists "
            << (one ? "it" : "them") << ").\n";
}

}  // namespace

// Search rows moved home in one transaction: short enough that captures and
// readers barely wait for it.
constexpr std::size_t kSearchRowBatch = 200;

int runProcess(const ProcessOptions& options) {
  const RecognitionSettings recognition = recognitionSettings();
  OpenLibrary library(OpenLibrary::IfMissing::create);
  // Downloads of processors that were killed; those still running hold
  // their files and are left alone.
  sweepStaging(library.store().paths());
  SnapshotUpload::sweepOlderThan(library.store().paths(),
                                 library.store().time() - SnapshotUpload::kAbandonedAfter);
  processInterrupted.store(false);
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);

  BackgroundTextReader text(library.store(), recognition);
  Processor processor(library, options, text);
  processor.claims().start();
  Tally& tally = processor.tally();
  const auto due = static_cast<std::size_t>(library.inbox().dueCount());
  {
    MutexLock lock(tally.mutex);
    tally.due = due;
  }
  // Search rows that earlier builds left out of place move home a short
  // batch at a time beside the workers, until none is left or the workers
  // are done; a later run goes on where this one stopped.
  std::jthread placing([&library](std::stop_token stop) {
    while (!stop.stop_requested() && !processInterrupted.load()) {
      auto session = library.store().lock();
      if (SearchIndex(session).placeMisplacedRows(kSearchRowBatch) == 0) return;
    }
  });
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < std::max<std::size_t>(1, options.jobs); ++i) {
      workers.emplace_back([&] { processor.work(); });
    }
  }
  placing.request_stop();
  placing.join();
  // An interrupted run leaves the text for `stowlet index`; others read it
  // all before they report.
  if (!processInterrupted.load()) text.finish();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  processor.finishProgress();
  // The workers have ended; the lock only tells the analysis so.
  MutexLock lock(tally.mutex);
  std::cout << "Processed "
            << counted(static_cast<std::int64_t>(tally.done()), "capture", "captures") << ": "
            << tally.saved << " new, " << tally.duplicates << " already saved, " << tally.partial
            << " partial, " << tally.failed << " failed.\n";
  if (tally.failed > 0) std::cout << "`stowlet failures` shows why.\n";
  if (const std::size_t waiting = processor.claims().putOffCount(); waiting > 0) {
    std::cout << counted(static_cast<std::int64_t>(waiting), "capture waits", "captures wait")
              << " for websites that asked for a pause; the next `stowlet process` asks them "
                 "again.\n";
  }
  reportHeld(library);
  return tally.claimFailed || tally.failed > 0 ? kFailed : kDone;
}

}  // namespace stowlet::cli
