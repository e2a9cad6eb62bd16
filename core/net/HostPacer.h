// Politeness toward each web server: at most `perHost` requests at once and
// at least `gap` between the starts of two requests to one host, and a pause
// after a "429 Too Many Requests" or "503 Service Unavailable" for as long
// as its Retry-After says (seconds or an HTTP date), else for a back-off
// that doubles with each refusal in a row. Shared by every transfer of a
// processor; thread-safe, any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "support/Mutex.h"
#include "support/StowletError.h"

namespace stowlet {

struct HostLimits {
  std::size_t perHost = 2;
  std::chrono::milliseconds gap{250};
  // The pause after a refusal without Retry-After, doubled for each further
  // refusal in a row, up to `longestPause`.
  std::chrono::milliseconds firstPause{std::chrono::seconds(30)};
  std::chrono::milliseconds longestPause{std::chrono::hours(1)};
};

// A request not made, or refused, because its host asked to be left alone
// until `until`.
class RateLimitedError : public StowletError {
 public:
  using Clock = std::chrono::steady_clock;
  RateLimitedError(const std::string& host, Clock::time_point until)
      : StowletError("The website " + host +
                     " asked to be left alone for a while (HTTP 429 or 503)."),
        until_(until) {}
  Clock::time_point until() const { return until_; }

 private:
  Clock::time_point until_;
};

class HostPacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit HostPacer(HostLimits limits = {}) : limits_(limits) {}
  HostPacer(const HostPacer&) = delete;
  HostPacer& operator=(const HostPacer&) = delete;

  const HostLimits& limits() const { return limits_; }

  // When a request to `host` could start at the soonest: now when it could
  // start now. Counts nothing.
  Clock::time_point readyAt(const std::string& host);
  // A time to come back for a request to `host` that cannot start now: the
  // host's next free start after those already handed out, so that requests
  // put off together come back one gap apart. nullopt when it can start now.
  std::optional<Clock::time_point> laterSlot(const std::string& host);

  // Waits while the host has `perHost` requests running or its gap has not
  // passed, then counts the request as running. Throws RateLimitedError
  // without waiting while the host's pause lasts longer than a gap, and
  // CancellationError when `stop` is requested.
  void begin(const std::string& host, const std::stop_token& stop);
  // Ends a request begun with begin(): its status and Retry-After header
  // ("" when absent) decide whether the host pauses.
  void end(const std::string& host, long status, std::string_view retryAfter);

  // The pause Retry-After asks for, from `now` (wall clock, seconds since
  // 1970): seconds, or an HTTP date; nullopt when it says neither.
  static std::optional<std::chrono::milliseconds> retryAfter(std::string_view value, double now);

 private:
  struct Host {
    std::size_t running = 0;
    std::optional<Clock::time_point> lastStart;
    Clock::time_point pausedUntil{};
    Clock::time_point lastSlot{};  // the latest time laterSlot handed out
    int refusals = 0;              // in a row
  };
  Clock::time_point readyAt(const Host& host, Clock::time_point now) const;
  // Gives the mutex up until `deadline`, an end() or a stop request, and
  // holds it again on return.
  void waitForChange(Clock::time_point deadline, const std::stop_token& stop) REQUIRES(mutex_);

  const HostLimits limits_;
  Mutex mutex_;
  std::condition_variable_any changed_;
  std::map<std::string, Host, std::less<>> hosts_ GUARDED_BY(mutex_);
};

// The host of `url` as the pacer keys it (lower-case, without port); "" when
// it has none.
std::string pacedHost(std::string_view url);

}  // namespace stowlet
