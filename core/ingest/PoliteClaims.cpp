#include "ingest/PoliteClaims.h"

#include <algorithm>

#include "capture/CaptureIdentity.h"
#include "database/LibraryStore.h"

namespace stowlet {
namespace {

// A capture put off this long ago that no worker here took back was taken
// by another processor.
constexpr std::chrono::seconds kForgetAfter{30};
// Captures put off in a row before a worker gives the claim a rest, so that
// a queue of one busy host is not walked in one go.
constexpr int kMostPutOffInARow = 256;
// How long a capture of an item that a worker is saving waits before it is
// claimed again.
constexpr std::chrono::milliseconds kSameItemWait{50};

// The capture's key, or none for a capture that is not valid (its save
// fails it, with the reason).
std::optional<std::string> keyOf(const QueueEntry& entry) {
  try {
    return dedupeKey(entry.payload);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void PoliteClaims::start() {
  inbox_.releaseDeferred();
}

std::optional<QueueEntry> PoliteClaims::next(std::size_t& retired) {
  MutexLock claiming(claiming_);
  for (int putOffInARow = 0; putOffInARow < kMostPutOffInARow; ++putOffInARow) {
    std::optional<QueueEntry> entry = inbox_.claimNext(retired);
    if (!entry) return std::nullopt;
    const std::optional<std::string> key = keyOf(*entry);
    bool sameItemSaving = false;
    {
      MutexLock lock(mutex_);
      putOff_.erase(entry->requestID);
      sameItemSaving = key && std::any_of(saving_.begin(), saving_.end(),
                                          [&](const auto& each) { return each.second == *key; });
    }
    if (sameItemSaving) {
      putOff(*entry, Clock::now() + kSameItemWait);
      continue;
    }
    const std::string host = pacedHost(entry->payload.url);
    const std::optional<Clock::time_point> slot =
        host.empty() ? std::nullopt : pacer_.laterSlot(host);
    if (slot) {
      putOff(*entry, *slot);
      continue;
    }
    if (key) {
      MutexLock lock(mutex_);
      saving_[entry->requestID] = *key;
    }
    return entry;
  }
  return std::nullopt;
}

void PoliteClaims::finished(const QueueEntry& entry) {
  MutexLock lock(mutex_);
  saving_.erase(entry.requestID);
}

bool PoliteClaims::refused(const QueueEntry& entry, Clock::time_point until) {
  {
    MutexLock lock(mutex_);
    saving_.erase(entry.requestID);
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
