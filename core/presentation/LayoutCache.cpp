/*
 * Pairs a recency-ordered list with a hash index of iterators into it: lookups move hits to the
 * front, stores push there and evict from the back, all under one mutex.
 */
#include "presentation/LayoutCache.h"

namespace stowlet {

LayoutCache::LayoutCache(std::size_t countLimit, std::size_t totalCostLimit)
    : countLimit_(countLimit), totalCostLimit_(totalCostLimit) {}

std::shared_ptr<const CachedLayout> LayoutCache::find(std::string_view key) {
  MutexLock lock(mutex_);
  const auto found = index_.find(key);
  if (found == index_.end()) return nullptr;
  // Relinks the node without copying it, so the index's iterator and key view stay valid.
  entries_.splice(entries_.begin(), entries_, found->second);
  return found->second->value;
}

void LayoutCache::store(std::string key, std::shared_ptr<const CachedLayout> entry,
                        std::size_t cost) {
  MutexLock lock(mutex_);
  if (const auto found = index_.find(key); found != index_.end()) {
    const auto stale = found->second;
    totalCost_ -= stale->cost;
    // The index goes first, since its key views the string inside the list node.
    index_.erase(found);
    entries_.erase(stale);
  }
  // Checked after the removal above, so a rejected replacement still leaves the key absent.
  if (cost > totalCostLimit_ || countLimit_ == 0) return;
  entries_.push_front(Entry{std::move(key), std::move(entry), cost});
  index_.emplace(entries_.front().key, entries_.begin());
  totalCost_ += cost;
  evictLocked();
}

void LayoutCache::removeAll() {
  MutexLock lock(mutex_);
  index_.clear();
  entries_.clear();
  totalCost_ = 0;
}

std::size_t LayoutCache::count() const {
  MutexLock lock(mutex_);
  return entries_.size();
}

std::size_t LayoutCache::totalCost() const {
  MutexLock lock(mutex_);
  return totalCost_;
}

void LayoutCache::evictLocked() {
  // With a cost limit of 100, storing 50 over 60 (oldest) and 30 makes 140; dropping the 60 leaves
  // 80.
  while (entries_.size() > countLimit_ || totalCost_ > totalCostLimit_) {
    const Entry& oldest = entries_.back();
    index_.erase(oldest.key);
    totalCost_ -= oldest.cost;
    entries_.pop_back();
  }
}

}  // namespace stowlet
