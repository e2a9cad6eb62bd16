#include "database/RevisionCache.h"

#include <algorithm>
#include <cstring>

namespace stowlet {

RevisionCache::~RevisionCache() = default;

// Ids are short texts, random in the common case: a few multiply-and-shift
// rounds over 8-byte words spread them well and cost far less than a miss.
std::uint64_t RevisionCache::hashOf(std::string_view id) {
  std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ id.size();
  std::size_t at = 0;
  for (; at + 8 <= id.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, id.data() + at, 8);
    hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 31;
  }
  std::uint64_t tail = 0;
  if (at < id.size()) std::memcpy(&tail, id.data() + at, id.size() - at);
  hash = (hash ^ tail) * 0x94D049BB133111EBull;
  return hash ^ (hash >> 29);
}

std::size_t RevisionCache::slotOf(std::string_view id, std::uint64_t hash) const {
  if (table_.empty()) return kNone;
  const std::size_t mask = table_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = table_[at];
    if (slot.entry == 0) return kNone;
    if (slot.hash == hash && entries_[slot.entry - 1].id() == id) return at;
  }
}

std::size_t RevisionCache::entryOf(std::string_view id) const {
  const std::size_t at = slotOf(id, hashOf(id));
  return at == kNone ? kNone : table_[at].entry - 1;
}

SharedItem RevisionCache::find(std::string_view id, std::int64_t rev) {
  const std::size_t index = entryOf(id);
  if (index == kNone) return nullptr;
  Entry& entry = entries_[index];
  if (entry.rev != rev) return nullptr;
  entry.used = true;
  return entry.item;
}

void RevisionCache::findMany(std::span<const std::string_view> ids,
                             std::span<const std::int64_t> revs, std::span<SharedItem> found) {
  constexpr std::size_t kBatch = 32;
  if (table_.empty()) {
    std::fill(found.begin(), found.end(), nullptr);
    return;
  }
  const std::size_t mask = table_.size() - 1;
  std::array<std::uint64_t, kBatch> hashes;
  std::array<std::size_t, kBatch> entries;
  for (std::size_t start = 0; start < ids.size(); start += kBatch) {
    const std::size_t count = std::min(kBatch, ids.size() - start);
    for (std::size_t i = 0; i < count; ++i) {
      hashes[i] = hashOf(ids[start + i]);
      __builtin_prefetch(&table_[hashes[i] & mask]);
    }
    // The first slot with the same 64-bit hash is nearly always the entry;
    // the id comparison below confirms it, and anything else takes the
    // ordinary path.
    for (std::size_t i = 0; i < count; ++i) {
      entries[i] = kNone;
      for (std::size_t at = hashes[i] & mask; table_[at].entry != 0; at = (at + 1) & mask) {
        if (table_[at].hash == hashes[i]) {
          entries[i] = table_[at].entry - 1;
          __builtin_prefetch(&entries_[entries[i]]);
          break;
        }
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view id = ids[start + i];
      if (entries[i] != kNone && entries_[entries[i]].id() != id) entries[i] = entryOf(id);
      if (entries[i] == kNone || entries_[entries[i]].rev != revs[start + i]) {
        entries[i] = kNone;
        continue;
      }
      // Items are made by make_shared, so their use count sits just before
      // them: warming that line lets the copies below run without waiting.
      // As an integer: the address before the item is prefetched, never
      // dereferenced, and pointer arithmetic may not leave the object.
      const auto item = reinterpret_cast<std::uintptr_t>(entries_[entries[i]].item.get());
      // NOLINTNEXTLINE(performance-no-int-to-ptr)
      __builtin_prefetch(reinterpret_cast<const void*>(item - 8), 1);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (entries[i] == kNone) {
        found[start + i] = nullptr;
        continue;
      }
      Entry& entry = entries_[entries[i]];
      entry.used = true;
      found[start + i] = entry.item;
    }
  }
}

SharedItem RevisionCache::any(std::string_view id, std::int64_t* rev) const {
  const std::size_t index = entryOf(id);
  if (index == kNone) return nullptr;
  if (rev) *rev = entries_[index].rev;
  return entries_[index].item;
}

void RevisionCache::put(const std::string& id, std::int64_t rev, SharedItem item,
                        std::size_t recordBytes) {
  const std::size_t bytes = recordBytes * kBytesPerRecordByte + kEntryOverhead;
  std::size_t index = entryOf(id);
  if (index != kNone) {
    // Another operation may have cached a newer version meanwhile.
    if (entries_[index].rev > rev) return;
    if (bytes > budget_) {
      removeEntry(index);
      return;
    }
    bytes_ -= entries_[index].bytes;
  } else {
    if (bytes > budget_) return;
    index = newEntry(id, hashOf(id));
  }
  Entry& entry = entries_[index];
  entry.rev = rev;
  entry.item = std::move(item);
  entry.bytes = static_cast<std::uint32_t>(bytes);
  entry.used = false;
  bytes_ += bytes;
  evict(index);
}

void RevisionCache::erase(const std::string& id) {
  if (const std::size_t index = entryOf(id); index != kNone) removeEntry(index);
}

std::size_t RevisionCache::newEntry(std::string_view id, std::uint64_t hash) {
  if ((live_ + 1) * 2 > table_.size()) growTable();
  std::size_t index;
  if (!freeEntries_.empty()) {
    index = freeEntries_.back();
    freeEntries_.pop_back();
  } else {
    index = entries_.size();
    entries_.emplace_back();
  }
  Entry& entry = entries_[index];
  if (id.size() <= kInlineID) {
    if (!id.empty()) std::memcpy(entry.shortID.data(), id.data(), id.size());
    entry.idSize = static_cast<std::uint8_t>(id.size());
  } else {
    entry.longID = std::make_unique<std::string>(id);
    entry.idSize = kLongID;
  }
  const std::size_t mask = table_.size() - 1;
  std::size_t at = hash & mask;
  while (table_[at].entry != 0) at = (at + 1) & mask;
  table_[at] = Slot{hash, static_cast<std::uint32_t>(index + 1)};
  ++live_;
  return index;
}

// Linear probing without tombstones: each later slot of the run that may
// move back into the hole does, so that no lookup stops short of its entry.
void RevisionCache::removeEntry(std::size_t index) {
  Entry& entry = entries_[index];
  const std::uint64_t hash = hashOf(entry.id());
  std::size_t hole = slotOf(entry.id(), hash);
  const std::size_t mask = table_.size() - 1;
  for (std::size_t next = (hole + 1) & mask; table_[next].entry != 0; next = (next + 1) & mask) {
    const std::size_t home = table_[next].hash & mask;
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      table_[hole] = table_[next];
      hole = next;
    }
  }
  table_[hole] = Slot{};
  bytes_ -= entry.bytes;
  entry = Entry{};
  freeEntries_.push_back(static_cast<std::uint32_t>(index));
  --live_;
}

void RevisionCache::growTable() {
  std::vector<Slot> old = std::move(table_);
  table_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
  const std::size_t mask = table_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.entry == 0) continue;
    std::size_t at = slot.hash & mask;
    while (table_[at].entry != 0) at = (at + 1) & mask;
    table_[at] = slot;
  }
}

// The clock hand gives each used entry a second chance and takes the first
// unused one. `keep`, the entry just stored, is passed over: the budget
// leaves room for it, so some other entry always goes first.
void RevisionCache::evict(std::size_t keep) {
  while (bytes_ > budget_) {
    if (hand_ >= entries_.size()) hand_ = 0;
    Entry& entry = entries_[hand_];
    if (entry.item && hand_ != keep) {
      if (entry.used) {
        entry.used = false;
      } else {
        removeEntry(hand_);
      }
    }
    ++hand_;
  }
}

}  // namespace stowlet
