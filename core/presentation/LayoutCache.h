// A thread-safe cache of finished text layouts with a limit on the number of
// entries and on their total cost; the least recently used entries go first
// when a limit is passed. Entries are shared, immutable CachedLayout objects.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "presentation/TextPostLayout.h"
#include "support/Mutex.h"

namespace stowlet {

class LayoutCache {
 public:
  LayoutCache(std::size_t countLimit, std::size_t totalCostLimit);
  LayoutCache(const LayoutCache&) = delete;
  LayoutCache& operator=(const LayoutCache&) = delete;

  // The entry stored under `key`, or null; a hit makes it the most recent.
  std::shared_ptr<const CachedLayout> find(std::string_view key);
  // Stores `entry` under `key`, replacing an earlier one, then evicts until
  // both limits hold. An entry costing more than the whole limit is not kept.
  void store(std::string key, std::shared_ptr<const CachedLayout> entry, std::size_t cost);
  void removeAll();

  std::size_t count() const;
  std::size_t totalCost() const;
  std::size_t countLimit() const { return countLimit_; }
  std::size_t totalCostLimit() const { return totalCostLimit_; }

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const CachedLayout> value;
    std::size_t cost;
  };

  void evictLocked() REQUIRES(mutex_);

  const std::size_t countLimit_;
  const std::size_t totalCostLimit_;

  // Guarded by mutex_: the entries, most recently used first, the index into
  // them (keyed by views of the entries' own keys) and the cost total.
  mutable Mutex mutex_;
  std::list<Entry> entries_ GUARDED_BY(mutex_);
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_ GUARDED_BY(mutex_);
  std::size_t totalCost_ GUARDED_BY(mutex_) = 0;
};

}  // namespace stowlet
