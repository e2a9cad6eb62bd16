// The durable inbox between the browser host and the save pipeline: rows are
// stored before the host acknowledges them, claimed one at a time, finished
// with an exponential back-off, and never deleted.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "database/LibraryStore.h"
#include "database/StoreStatements.h"
#include "support/NumberText.h"

namespace stowlet {
namespace {

constexpr double kReclaimAfter = 300;  // a processing row this old lost its processor
constexpr double kMaxBackoff = 3600;

std::int64_t readInteger(const std::string& text) {
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return (ec == std::errc() && ptr == text.data() + text.size()) ? value : 0;
}

std::string resultText(bool duplicate, bool partial) {
  return std::string("{\"duplicate\":") + (duplicate ? "true" : "false") +
         ",\"partial\":" + (partial ? "true" : "false") + "}";
}

}  // namespace

bool LibraryStore::enqueue(const CapturePayload& payload) {
  validate(payload);
  const std::string json = encodeJSON(payload);
  std::lock_guard lock(mutex_);
  return db_.execute(statements::kEnqueue, {payload.requestID, json, numberText(clock_())}) > 0;
}

std::optional<QueueEntry> LibraryStore::claimNext() {
  std::lock_guard lock(mutex_);
  const double now = clock_();
  return db_.transaction([&]() -> std::optional<QueueEntry> {
    const auto rows =
        db_.rows(statements::kClaim, {numberText(now), numberText(now - kReclaimAfter)});
    if (rows.empty()) return std::nullopt;
    const SQLRow& row = rows.front();
    db_.execute(statements::kMarkProcessing, {numberText(now), row[0]});
    // A payload that no longer decodes fails the claim, which rolls back.
    return QueueEntry{row[0], decodeCapturePayload(row[1]), readInteger(row[2]) + 1};
  });
}

void LibraryStore::finish(const QueueEntry& entry, const std::optional<std::string>& error,
                          bool duplicate, bool partial) {
  std::lock_guard lock(mutex_);
  const double now = clock_();
  const double backoff =
      std::min(5.0 * std::pow(2.0, static_cast<double>(entry.attempts)), kMaxBackoff);
  db_.execute(statements::kFinish,
              {error ? "failed" : "done", numberText(now), numberText(now + backoff), error,
               resultText(duplicate, partial), entry.requestID});
}

void LibraryStore::retryFailed() {
  std::lock_guard lock(mutex_);
  db_.execute(statements::kRetryFailed);
}

QueueStatus LibraryStore::queueStatus() {
  std::lock_guard lock(mutex_);
  QueueStatus status;
  const SQLRow row = db_.rows(statements::kStatus).front();
  status.queued = readInteger(row[0]);
  status.processing = readInteger(row[1]);
  status.failed = readInteger(row[2]);
  status.delivered = readInteger(row[3]);
  try {
    status.lastReceived = parseDouble(row[4]);
  } catch (const std::invalid_argument&) {
    // An empty inbox gives NULL, which reads as no time.
  }
  return status;
}

bool LibraryStore::captureExists(const CapturePayload& payload) {
  const std::string key = captureKey(payload, LibraryPaths::canonicalURL(payload.url));
  std::lock_guard lock(mutex_);
  return existing(key).has_value();
}

std::optional<std::string> LibraryStore::receipt(const std::string& requestID) {
  std::lock_guard lock(mutex_);
  const auto rows = db_.rows(statements::kReceipt, {requestID});
  if (rows.empty()) return std::nullopt;
  return rows.front().front();
}

std::optional<std::string> LibraryStore::receiptResult(const std::string& requestID) {
  std::lock_guard lock(mutex_);
  const auto rows = db_.rows(statements::kReceiptResult, {requestID});
  if (rows.empty()) return std::nullopt;
  return rows.front().front();
}

}  // namespace stowlet
