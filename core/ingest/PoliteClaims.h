// Hands a processor's workers the captures they may fetch now, keeping to
// each host's limits: a capture whose host must wait (busy, within its gap,
// or pausing after a refusal) goes back to the inbox, due when its host is
// free (those put off together one gap apart), and the worker takes the
// next capture instead of waiting. Putting off counts no attempt. A capture
// of the same item as one a worker here still saves is put off too, until
// that save is done, so that captures of one item are saved in the order
// they came (the first a new item's, later ones merging into it) whatever
// the workers' timing. Shared by a processor's workers; thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "database/CaptureInbox.h"
#include "net/HostPacer.h"
#include "support/Mutex.h"

namespace stowlet {

class LibraryStore;

class PoliteClaims {
 public:
  using Clock = std::chrono::steady_clock;

  // A capture refused by its host this many times in one run is finished as
  // failed, so that a host that never stops refusing cannot hold a run.
  static constexpr int kMostRefusals = 8;

  PoliteClaims(LibraryStore& store, HostPacer& pacer)
      : store_(store), inbox_(store), pacer_(pacer) {}

  // Releases what an earlier processor put off (its reasons went with it).
  void start();
  // The next capture whose host may be asked now, or nullopt when none is
  // due; `retired` counts rows failed for good on the way (CaptureInbox).
  std::optional<QueueEntry> next(std::size_t& retired);
  // The worker is done with the capture next() gave it: saved, failed, or
  // put off by refused().
  void finished(const QueueEntry& entry);
  // A capture its host refused (RateLimitedError): put off until `until`.
  // False when it was refused kMostRefusals times this run: finish it as
  // failed instead.
  bool refused(const QueueEntry& entry, Clock::time_point until);
  // When the soonest capture this processor put off comes due, if that is
  // within kLongestWait; nullopt when none does. A run that found nothing
  // due waits for these, and not for a site that asked for a long pause.
  std::optional<Clock::time_point> soonestPutOff();
  static constexpr std::chrono::seconds kLongestWait{60};
  // The captures this processor put off that no worker took back yet.
  std::size_t putOffCount();

 private:
  void putOff(const QueueEntry& entry, Clock::time_point until);

  LibraryStore& store_;
  CaptureInbox inbox_;
  HostPacer& pacer_;
  Mutex mutex_;
  std::map<std::string, Clock::time_point> putOff_ GUARDED_BY(mutex_);  // by request id
  std::map<std::string, int> refusals_ GUARDED_BY(mutex_);              // by request id
  // The capture keys of the captures handed out and not yet finished, by
  // request id. Claims are made one at a time, so that the older of two
  // captures of one key is always the one handed out.
  std::map<std::string, std::string> saving_ GUARDED_BY(mutex_);
  Mutex claiming_;
};

}  // namespace stowlet
