#include "database/CaptureInbox.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "capture/CanonicalURL.h"
#include "capture/CaptureIdentity.h"
#include "capture/CapturePayload.h"
#include "capture/JSONCoding.h"
#include "database/LibraryStore.h"
#include "database/SQLiteDatabase.h"
#include "database/StoreStatements.h"
#include "items/LibraryItem.h"
#include "support/NumberText.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

constexpr double kReclaimAfter = 300;  // a processing row this old lost its processor
constexpr double kMaxBackoff = 3600;
// The next attempt of a row that no try can succeed on: later than any clock.
constexpr double kNeverAgain = 1e300;
// How long a capture is offered to a busy library, each try waiting out the
// busy timeout, before it is refused.
constexpr auto kEnqueuePatience =
    std::chrono::seconds(60);  // a failed row with this many waits for retryFailed

std::int64_t readInteger(const std::string& text) {
  return parseInteger(text).value_or(0);
}

double readNumber(const std::string& text) {
  try {
    return parseDouble(text);
  } catch (const std::invalid_argument&) {
    return 0;
  }
}

std::string resultText(bool duplicate, bool partial) {
  return std::string("{\"duplicate\":") + (duplicate ? "true" : "false") +
         ",\"partial\":" + (partial ? "true" : "false") + "}";
}

// Rows of kFailures or kHeld. The address is read where the payload is JSON;
// a damaged payload still lists its row.
std::vector<CaptureFailure> failuresFrom(const std::vector<SQLRow>& rows) {
  std::vector<CaptureFailure> failures;
  failures.reserve(rows.size());
  for (const SQLRow& row : rows) {
    CaptureFailure& failure = failures.emplace_back();
    failure.requestID = row[0];
    failure.state = row[1];
    if (!row[2].empty()) failure.url = row[2];
    failure.attempts = readInteger(row[3]);
    failure.updated = readNumber(row[4]);
    if (failure.state == "processing") {
      failure.nextAttempt = failure.updated + kReclaimAfter;
    } else if (const double next = readNumber(row[5]);
               failure.attempts < kMaxCaptureAttempts && next < kNeverAgain) {
      failure.nextAttempt = next;
    }
    // The database hands NULL over as empty text; a failure always has a reason.
    if (!row[6].empty()) failure.error = row[6];
  }
  return failures;
}

}  // namespace

bool CaptureInbox::enqueue(const CapturePayload& payload) {
  validate(payload);
  const std::string json = encodeJSON(payload);
  auto session = store_.lock();
  const double now = store_.time();
  // A busy library is no reason to refuse a capture: the insert is keyed by
  // its request id, so trying it again cannot store it twice.
  const auto deadline = std::chrono::steady_clock::now() + kEnqueuePatience;
  for (;;) {
    try {
      return session.db().execute(statements::kEnqueue,
                                  {payload.requestID, json, numberText(now)}) > 0;
    } catch (const StowletError&) {
      if (!session.db().lastFailureWasBusy() || std::chrono::steady_clock::now() >= deadline) {
        throw;
      }
    }
    auto gap = session.unlocked();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<bool> CaptureInbox::enqueue(const std::vector<CapturePayload>& payloads) {
  std::vector<std::string> encoded;
  encoded.reserve(payloads.size());
  for (const CapturePayload& payload : payloads) encoded.push_back(encodeJSON(payload));
  return enqueue(payloads, std::move(encoded), {}).inserted;
}

CaptureInbox::Batch CaptureInbox::enqueue(const std::vector<CapturePayload>& payloads,
                                          std::vector<std::string> encoded,
                                          const std::vector<std::string>& keys) {
  if (encoded.size() != payloads.size() || (!keys.empty() && keys.size() != payloads.size())) {
    throw std::invalid_argument("one text and no or one identity per capture");
  }
  for (std::size_t index = 0; index < payloads.size(); ++index) {
    validate(payloads[index], encoded[index]);
  }
  std::vector<SQLParams> rows, lookups;
  rows.reserve(payloads.size());
  lookups.reserve(keys.size());
  for (const std::string& key : keys) lookups.push_back({key});
  auto session = store_.lock();
  const std::string now = numberText(store_.time());
  for (std::size_t index = 0; index < payloads.size(); ++index) {
    rows.push_back({payloads[index].requestID, std::move(encoded[index]), now});
  }
  SQLiteDatabase& db = session.db();
  std::vector<std::int64_t> found, changed;
  db.transaction([&] {
    found = db.executeEach(statements::kItemKeyExists, lookups);
    changed = db.executeEach(statements::kEnqueue, rows);
  });
  Batch batch;
  batch.inserted.reserve(changed.size());
  for (std::int64_t count : changed) batch.inserted.push_back(count > 0);
  batch.known.reserve(found.size());
  for (std::int64_t count : found) batch.known.push_back(count > 0);
  return batch;
}

std::optional<QueueEntry> CaptureInbox::claimNext() {
  std::size_t retired = 0;
  return claimNext(retired);
}

std::optional<QueueEntry> CaptureInbox::claimNext(std::size_t& retired) {
  auto session = store_.lock();
  SQLiteDatabase& db = session.db();
  const double now = store_.time();
  return db.transaction([&]() -> std::optional<QueueEntry> {
    // Each pass either claims a row or retires one, so the loop ends.
    while (true) {
      const auto rows = db.rows(
          statements::kClaim,
          {numberText(now), numberText(now - kReclaimAfter), std::to_string(kMaxCaptureAttempts)});
      if (rows.empty()) return std::nullopt;
      const SQLRow& row = rows.front();
      std::optional<CapturePayload> payload;
      try {
        payload = decodeCapturePayload(row[1]);
      } catch (const DecodingError& error) {
        // A payload that no longer decodes never will: the row fails for good
        // (until retryFailed) instead of blocking every claim behind it. Its
        // count says the one try it had; its next attempt is never.
        db.execute(statements::kRetireUnreadable,
                   {numberText(now), numberText(kNeverAgain), std::string(error.what()), row[0]});
        ++retired;
        continue;
      }
      db.execute(statements::kMarkProcessing, {numberText(now), row[0]});
      return QueueEntry{row[0], std::move(*payload), readInteger(row[2]) + 1};
    }
  });
}

void CaptureInbox::finish(const QueueEntry& entry, const std::optional<std::string>& error,
                          bool duplicate, bool partial) {
  auto session = store_.lock();
  SQLiteDatabase& db = session.db();
  const double now = store_.time();
  const double backoff =
      std::min(5.0 * std::pow(2.0, static_cast<double>(entry.attempts)), kMaxBackoff);
  db.execute(statements::kFinish,
             {error ? "failed" : "done", numberText(now), numberText(now + backoff), error,
              resultText(duplicate, partial), entry.requestID});
}

bool CaptureInbox::defer(const QueueEntry& entry, double when) {
  auto session = store_.lock();
  return session.db().execute(statements::kDefer,
                              {std::to_string(std::max<std::int64_t>(0, entry.attempts - 1)),
                               numberText(when), numberText(store_.time()), entry.requestID}) > 0;
}

void CaptureInbox::releaseDeferred() {
  auto session = store_.lock();
  session.db().execute(statements::kReleaseDeferred, {numberText(store_.time())});
}

void CaptureInbox::retryFailed() {
  store_.lock().db().execute(statements::kRetryFailed);
}

QueueStatus CaptureInbox::queueStatus() {
  auto session = store_.lock();
  SQLiteDatabase& db = session.db();
  QueueStatus status;
  const SQLRow row = db.rows(statements::kStatus).front();
  status.queued = readInteger(row[0]);
  status.processing = readInteger(row[1]);
  status.failed = readInteger(row[2]);
  status.delivered = readInteger(row[3]);
  // An empty inbox gives NULL, which reads as "" and means no time; asked
  // first, since a thrown exception is a good part of a quick command's
  // start.
  if (!row[4].empty()) {
    try {
      status.lastReceived = parseDouble(row[4]);
    } catch (const std::invalid_argument&) {
      // Not a time this build wrote: no time either.
    }
  }
  return status;
}

bool CaptureInbox::captureExists(const CapturePayload& payload) {
  const std::string key = dedupeKey(payload);
  return store_.lock().existing(key).has_value();
}

std::optional<std::string> CaptureInbox::receipt(const std::string& requestID) {
  const auto rows = store_.lock().db().rows(statements::kReceipt, {requestID});
  if (rows.empty()) return std::nullopt;
  return rows.front().front();
}

std::optional<std::string> CaptureInbox::receiptResult(const std::string& requestID) {
  const auto rows = store_.lock().db().rows(statements::kReceiptResult, {requestID});
  if (rows.empty()) return std::nullopt;
  return rows.front().front();
}

std::vector<CaptureFailure> CaptureInbox::failures() {
  auto session = store_.lock();
  const double now = store_.time();
  return failuresFrom(session.db().rows(statements::kFailures, {numberText(now - kReclaimAfter)}));
}

std::vector<CaptureFailure> CaptureInbox::recentFailures(std::size_t limit) {
  return failuresFrom(
      store_.lock().db().rows(statements::kRecentFailures, {std::to_string(limit)}));
}

std::vector<std::string> CaptureInbox::processingAddresses(std::size_t limit) {
  std::vector<std::string> addresses;
  for (Processing& capture : processingCaptures(limit))
    addresses.push_back(std::move(capture.address));
  return addresses;
}

std::vector<CaptureInbox::Processing> CaptureInbox::processingCaptures(std::size_t limit) {
  std::vector<Processing> captures;
  for (SQLRow& row :
       store_.lock().db().rows(statements::kProcessingAddresses, {std::to_string(limit)})) {
    captures.push_back({std::move(row[0]), std::move(row[1])});
  }
  return captures;
}

std::vector<CaptureFailure> CaptureInbox::heldCaptures() {
  auto session = store_.lock();
  const double now = store_.time();
  return failuresFrom(session.db().rows(statements::kHeld, {numberText(now - kReclaimAfter)}));
}

std::int64_t CaptureInbox::dueCount() {
  auto session = store_.lock();
  const double now = store_.time();
  const auto rows = session.db().rows(
      statements::kDueCount,
      {numberText(now), numberText(now - kReclaimAfter), std::to_string(kMaxCaptureAttempts)});
  return rows.empty() ? 0 : readInteger(rows.front().front());
}

}  // namespace stowlet
