// Inbox counts by state, and one claimed inbox entry. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "capture/CapturePayload.h"

namespace stowlet {

struct QueueStatus {
  std::int64_t queued = 0;
  std::int64_t processing = 0;
  std::int64_t failed = 0;
  std::int64_t delivered = 0;
  std::optional<double> lastReceived;

  // "3 saved · 2 waiting", or "Nothing saved yet.".
  std::string summary() const;

  bool operator==(const QueueStatus&) const = default;
};

// The four counts always, lastReceived only when present.
nlohmann::json toJSON(const QueueStatus& status);
// Reads the counts (required) and lastReceived (optional); throws on a
// missing or mistyped count.
QueueStatus queueStatusFromJSON(const nlohmann::json& object);

// One claimed row: the identifier, its decoded capture, and the number of
// this attempt counting from 1.
struct QueueEntry {
  std::string requestID;
  CapturePayload payload;
  std::int64_t attempts = 0;
};

}  // namespace stowlet
