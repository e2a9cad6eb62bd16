#include "ingest/PoliteClaims.h"

#include "database/LibraryStore.h"

namespace stowlet {
namespace {

// A capture put off this long ago that no worker here took back was taken
// by another processor.
constexpr std::chrono::seconds kForgetAfter{30};
// Captures put off in a row before a worker gives the claim a rest, so that
// a queue of one busy host is not walked in one go.
constexpr int kMostPutOffInARow = 256;

}  // namespace

void PoliteClaims::start() {
  inbox_.releaseDeferred();
}

std::optional<QueueEntry> PoliteClaims::next(std::size_t& retired) {
  for (int putOffInARow = 0; putOffInARow < kMostPutOffInARow; ++putOffInARow) {
    std::optional<QueueEntry> entry = inbox_.claimNext(retired);
    if (!entry) return std::nullopt;
    {
      MutexLock lock(mutex_);
      putOff_.erase(entry->requestID);
    }
    const std::string host = pacedHost(entry->payload.url);
    if (host.empty()) return entry;
    const std::optional<Clock::time_point> slot = pacer_.laterSlot(host);
    if (!slot) return entry;
    putOff(*entry, *slot);
  }
  return std::nullopt;
}

bool PoliteClaims::refused(const QueueEntry& entry, Clock::time_point until) {
  {
    MutexLock lock(mutex_);
    if (++refusals_[entry.requestID] > kMostRefusals) return false;
  }
  putOff(entry, until);
  return true;
}

void PoliteClaims::putOff(const QueueEntry& entry, Clock::time_point until) {
  const double seconds = std::chrono::duration<double>(until - Clock::now()).count();
  if (!inbox_.defer(entry, store_.time() + std::max(0.0, seconds))) return;
  MutexLock lock(mutex_);
  putOff_[entry.requestID] = until;
}

std::optional<PoliteClaims::Clock::time_point> PoliteClaims::soonestPutOff() {
  MutexLock lock(mutex_);
  const Clock::time_point now = Clock::now();
  std::optional<Clock::time_point> soonest;
  for (auto it = putOff_.begin(); it != putOff_.end();) {
    if (it->second + kForgetAfter < now) {
      it = putOff_.erase(it);
      continue;
    }
    if (it->second <= now + kLongestWait && (!soonest || it->second < *soonest))
      soonest = it->second;
    ++it;
  }
  return soonest;
}

std::size_t PoliteClaims::putOffCount() {
  MutexLock lock(mutex_);
  return putOff_.size();
}

}  // namespace stowlet
