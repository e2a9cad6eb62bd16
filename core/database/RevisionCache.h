// Decoded items by id and revision, so an unchanged item is decoded once.
// Bounded by a byte budget: beyond it, entries not used since the clock hand
// last passed them go (the CLOCK approximation of least recently used). An
// item's size is estimated from its record's length (kBytesPerRecordByte
// bytes of decoded item per byte of JSON, plus a fixed per-entry overhead);
// an entry a listing still holds stays alive through its shared pointer.
//
// A warm listing looks up every row it lists, so a lookup touches as little
// memory as it can: one slot of an open-addressing table and one entry whose
// first cache line holds the revision, the item and the id (ids are 36
// characters; longer ones are kept beside the entry). A use only sets a flag
// in that line, where a list kept in use order would touch two neighbours.
// Not thread-safe: the store's mutex guards it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "items/LibraryItem.h"

namespace stowlet {

class RevisionCache {
 public:
  static constexpr std::size_t kDefaultBudget = 64u << 20;  // 64 MiB
  static constexpr std::size_t kBytesPerRecordByte = 2;
  static constexpr std::size_t kEntryOverhead = 256;

  explicit RevisionCache(std::size_t budget = kDefaultBudget) : budget_(budget) {}
  ~RevisionCache();
  RevisionCache(const RevisionCache&) = delete;
  RevisionCache& operator=(const RevisionCache&) = delete;

  // The cached item of `id` when it is at revision `rev`, else null; a hit
  // counts as a use.
  SharedItem find(std::string_view id, std::int64_t rev);
  // find() for several ids at once, into `found` (as long as `ids`). Each
  // step starts the memory reads of the next for every id before it waits
  // on any, so that a listing's cache misses overlap instead of queueing.
  void findMany(std::span<const std::string_view> ids, std::span<const std::int64_t> revs,
                std::span<SharedItem> found);
  // The cached item of `id` at any revision, and its revision (0 when none).
  SharedItem any(std::string_view id, std::int64_t* rev = nullptr) const;
  // Stores `item` at `rev` unless a newer revision is cached; `recordBytes`
  // is the length of its JSON record. An item larger than the whole budget
  // is not kept (and an older revision of it is dropped).
  void put(const std::string& id, std::int64_t rev, SharedItem item, std::size_t recordBytes);
  void erase(const std::string& id);

  std::size_t bytes() const { return bytes_; }
  std::size_t size() const { return live_; }

 private:
  static constexpr std::size_t kInlineID = 36;
  static constexpr std::uint8_t kLongID = 0xFF;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct alignas(64) Entry {
    // What a lookup reads, in the first cache line.
    std::int64_t rev = 0;
    SharedItem item;  // null while the entry is free
    std::array<char, kInlineID> shortID{};
    std::uint8_t idSize = 0;  // kLongID when the id lives in longID
    bool used = false;
    // What only eviction and long ids need.
    std::uint32_t bytes = 0;
    std::unique_ptr<std::string> longID;

    std::string_view id() const {
      return idSize == kLongID ? std::string_view(*longID)
                               : std::string_view(shortID.data(), idSize);
    }
  };
  // An empty slot has entry 0; otherwise entry is the entry's index + 1.
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t entry = 0;
  };

  static std::uint64_t hashOf(std::string_view id);
  // The table position of `id`, or kNone.
  std::size_t slotOf(std::string_view id, std::uint64_t hash) const;
  std::size_t entryOf(std::string_view id) const;
  std::size_t newEntry(std::string_view id, std::uint64_t hash);
  void removeEntry(std::size_t index);
  void growTable();
  void evict(std::size_t keep);

  std::size_t budget_;
  std::size_t bytes_ = 0;
  std::size_t live_ = 0;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> freeEntries_;
  std::vector<Slot> table_;  // a power of two in size, at most half full
  std::size_t hand_ = 0;
};

}  // namespace stowlet
