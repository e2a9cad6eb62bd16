// The durable inbox between the browser host and the save pipeline: rows are
// stored before the host acknowledges them, claimed one at a time, finished
// with an exponential back-off, and never deleted. Works on the store's
// connection under its mutex; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/CaptureFailure.h"
#include "database/QueueStatus.h"

namespace stowlet {

class LibraryStore;
struct CapturePayload;

// A capture that failed this many times is not claimed again on its own;
// retrying the failed captures starts its count anew.
inline constexpr std::int64_t kMaxCaptureAttempts = 6;

class CaptureInbox {
 public:
  explicit CaptureInbox(LibraryStore& store) : store_(store) {}

  // Validates and stores a capture; false when its request id was already there.
  bool enqueue(const CapturePayload& payload);
  // The same for many captures in one transaction, so that an import of
  // thousands is not thousands of commits: true at each index whose request
  // id was new. Every payload is validated before anything is written, and
  // either all are stored or none.
  std::vector<bool> enqueue(const std::vector<CapturePayload>& payloads);
  // The same with each payload's JSON form (encodeJSON) at hand already, so
  // that a caller who checked its size does not pay for it twice, and in
  // the same transaction whether an item of each identity in `keys` (one
  // per payload, or none) is in the library.
  struct Batch {
    std::vector<bool> inserted;
    std::vector<bool> known;  // by `keys`
  };
  Batch enqueue(const std::vector<CapturePayload>& payloads, std::vector<std::string> encoded,
                const std::vector<std::string>& keys);
  // Claims the due row changed longest ago, all-or-nothing.
  std::optional<QueueEntry> claimNext();
  // The same, adding to `retired` each row it failed for good on the way
  // because its stored payload no longer decodes, so that a processor can
  // count those failures too.
  std::optional<QueueEntry> claimNext(std::size_t& retired);
  // Records "done" or, with `error`, "failed" and when to try again.
  void finish(const QueueEntry& entry, const std::optional<std::string>& error, bool duplicate,
              bool partial);
  // Gives a claimed row back without counting the claim as an attempt, to be
  // claimed again from `when` (seconds since 1970): its host asked to wait,
  // or is busy with others. False when the row is no longer this claim's.
  bool defer(const QueueEntry& entry, double when);
  // Makes every row a processor put off due now: a processor that stopped
  // took the reasons with it, and the next keeps to the hosts' limits itself.
  void releaseDeferred();
  // Queues every failed row again with its attempts reset.
  void retryFailed();
  QueueStatus queueStatus();
  // True when an item with the capture's identity is in the library.
  bool captureExists(const CapturePayload& payload);
  // The row's state ("queued", "processing", "done", "failed"), and the
  // result text of a finished row ("" before); nullopt for an unknown id.
  std::optional<std::string> receipt(const std::string& requestID);
  std::optional<std::string> receiptResult(const std::string& requestID);
  // The failed captures, and those claimed by a processor that has not
  // finished them for longer than a claim may last, oldest change first.
  std::vector<CaptureFailure> failures();
  // The `limit` failed captures that changed last, newest first, whether or
  // not a processor will try them again (nextAttempt says when).
  std::vector<CaptureFailure> recentFailures(std::size_t limit);
  // The addresses of the captures being processed now, the longest running
  // first, at most `limit`; "" for a capture whose address cannot be read.
  std::vector<std::string> processingAddresses(std::size_t limit);
  // The same captures with the titles their pages gave ("" when none), so
  // that a person recognises them by more than their host.
  struct Processing {
    std::string address;
    std::string title;
    bool operator==(const Processing&) const = default;
  };
  std::vector<Processing> processingCaptures(std::size_t limit);
  // The captures claimed by a processor more recently than a claim may last:
  // at work, or stopped before finishing them (a row does not say which).
  // Each is "processing", with the time a processor may take it up again
  // should its own not finish it; oldest claim first.
  std::vector<CaptureFailure> heldCaptures();
  // The captures claimNext would hand out now, one after another.
  std::int64_t dueCount();

 private:
  LibraryStore& store_;
};

}  // namespace stowlet
