// A capture the inbox has not turned into an item although it tried: the
// last attempt failed, or its processor stopped before finishing it. A plain
// value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace stowlet {

struct CaptureFailure {
  std::string requestID;
  std::string state;               // "failed", or "processing" for a stuck capture
  std::optional<std::string> url;  // the capture's address
  std::int64_t attempts = 0;
  double updated = 0;  // when the row last changed, seconds since 1970
  // When a processor takes it up again; absent for a capture that failed
  // every attempt and waits for retryFailed.
  std::optional<double> nextAttempt;
  std::optional<std::string> error;  // why the last attempt failed

  bool operator==(const CaptureFailure&) const = default;
};

}  // namespace stowlet
