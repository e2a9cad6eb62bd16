#include "net/HostPacer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>

#include "net/CurlLibrary.h"
#include "net/WebAddress.h"
#include "support/NumberText.h"
#include "support/Text.h"

namespace stowlet {
namespace {

// A Retry-After longer than this is read as this: a server's typo is no
// reason to leave it alone for a year.
constexpr std::chrono::hours kLongestRetryAfter{6};

bool refuses(long status) {
  return status == 429 || status == 503;
}

}  // namespace

HostPacer::Clock::time_point HostPacer::readyAt(const Host& host, Clock::time_point now) const {
  Clock::time_point ready = now;
  if (host.lastStart) ready = std::max(ready, *host.lastStart + limits_.gap);
  ready = std::max(ready, host.pausedUntil);
  // A full host frees a place when a request ends, which no clock says;
  // a gap is the soonest worth asking again.
  if (host.running >= limits_.perHost) ready = std::max(ready, now + limits_.gap);
  return ready;
}

HostPacer::Clock::time_point HostPacer::readyAt(const std::string& host) {
  MutexLock lock(mutex_);
  const auto found = hosts_.find(host);
  const Clock::time_point now = Clock::now();
  return found == hosts_.end() ? now : readyAt(found->second, now);
}

std::optional<HostPacer::Clock::time_point> HostPacer::laterSlot(const std::string& host) {
  MutexLock lock(mutex_);
  Host& state = hosts_[host];
  const Clock::time_point now = Clock::now();
  const Clock::time_point ready = readyAt(state, now);
  // A wait this short is spent in begin(): putting the capture off and
  // claiming it again would cost more, and clocks are never exact.
  const auto tolerance = std::min<Clock::duration>(limits_.gap / 2, std::chrono::milliseconds(100));
  if (ready <= now + tolerance) return std::nullopt;
  const Clock::time_point slot = std::max(ready, state.lastSlot + limits_.gap);
  state.lastSlot = slot;
  return slot;
}

void HostPacer::waitForChange(Clock::time_point deadline, const std::stop_token& stop) {
  std::unique_lock<std::mutex> held(mutex_.native(), std::adopt_lock);
  changed_.wait_until(held, stop, deadline, [] { return false; });
  held.release();  // still held, by the caller's scope
}

void HostPacer::begin(const std::string& host, const std::stop_token& stop) {
  MutexLock lock(mutex_);
  for (;;) {
    if (stop.stop_requested()) throw CancellationError();
    Host& state = hosts_[host];
    const Clock::time_point now = Clock::now();
    if (state.pausedUntil > now + limits_.gap) throw RateLimitedError(host, state.pausedUntil);
    Clock::time_point ready = now;
    if (state.lastStart) ready = std::max(ready, *state.lastStart + limits_.gap);
    ready = std::max(ready, state.pausedUntil);
    if (state.running < limits_.perHost && ready <= now) {
      ++state.running;
      state.lastStart = now;
      return;
    }
    // Woken by an end, by the gap passing, or by a stop request.
    waitForChange(state.running < limits_.perHost ? ready : now + limits_.gap, stop);
  }
}

void HostPacer::end(const std::string& host, long status, std::string_view retryAfterValue) {
  {
    MutexLock lock(mutex_);
    Host& state = hosts_[host];
    if (state.running > 0) --state.running;
    const Clock::time_point now = Clock::now();
    if (refuses(status)) {
      const double wallNow =
          std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
              .count();
      std::chrono::milliseconds pause;
      if (auto asked = retryAfter(retryAfterValue, wallNow)) {
        pause = *asked;
      } else {
        const double doubled = static_cast<double>(limits_.firstPause.count()) *
                               std::pow(2.0, std::min(state.refusals, 20));
        pause = std::chrono::milliseconds(static_cast<std::int64_t>(
            std::min(doubled, static_cast<double>(limits_.longestPause.count()))));
      }
      ++state.refusals;
      state.pausedUntil = std::max(state.pausedUntil, now + pause);
    } else if (status > 0) {
      state.refusals = 0;
    }
  }
  changed_.notify_all();
}

std::optional<std::chrono::milliseconds> HostPacer::retryAfter(std::string_view value, double now) {
  const std::string_view text = asciiTrimmed(value);
  if (text.empty()) return std::nullopt;
  std::chrono::milliseconds pause;
  if (const auto seconds = parseInteger(text, IntegerSign::refused)) {
    pause = std::chrono::seconds(std::min<std::int64_t>(*seconds, 6 * 3600));
  } else {
    const std::string date(text);
    const time_t when = curl().getdate(date.c_str(), nullptr);
    if (when < 0) return std::nullopt;
    pause = std::chrono::milliseconds(std::max<std::int64_t>(
        0, static_cast<std::int64_t>((static_cast<double>(when) - now) * 1000)));
  }
  return std::min<std::chrono::milliseconds>(pause, kLongestRetryAfter);
}

std::string pacedHost(std::string_view url) {
  const auto address = WebAddress::parse(std::string(url));
  if (!address) return "";
  return asciiLowercased(address->host().value_or(""));
}

}  // namespace stowlet
