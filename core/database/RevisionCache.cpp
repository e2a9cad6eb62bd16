#include "database/RevisionCache.h"

namespace stowlet {

SharedItem RevisionCache::find(std::string_view id, std::int64_t rev) {
  const auto found = entries_.find(id);
  if (found == entries_.end() || found->second->rev != rev) return nullptr;
  order_.splice(order_.begin(), order_, found->second);
  return found->second->item;
}

SharedItem RevisionCache::any(std::string_view id, std::int64_t* rev) const {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return nullptr;
  if (rev) *rev = found->second->rev;
  return found->second->item;
}

void RevisionCache::put(const std::string& id, std::int64_t rev, SharedItem item,
                        std::size_t recordBytes) {
  const std::size_t bytes = recordBytes * kBytesPerRecordByte + kEntryOverhead;
  if (const auto found = entries_.find(id); found != entries_.end()) {
    // Another operation may have cached a newer version meanwhile.
    if (found->second->rev > rev) return;
    bytes_ -= found->second->bytes;
    order_.erase(found->second);
    entries_.erase(found);
  }
  order_.push_front(Entry{id, rev, std::move(item), bytes});
  entries_.emplace(id, order_.begin());
  bytes_ += bytes;
  evict();
}

void RevisionCache::erase(const std::string& id) {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  bytes_ -= found->second->bytes;
  order_.erase(found->second);
  entries_.erase(found);
}

void RevisionCache::evict() {
  while (bytes_ > budget_ && !order_.empty()) {
    bytes_ -= order_.back().bytes;
    entries_.erase(order_.back().id);
    order_.pop_back();
  }
}

}  // namespace stowlet
