// Decoded items by id and revision, so an unchanged item is decoded once.
// Bounded by a byte budget: beyond it the least recently used entries go.
// An item's size is estimated from its record's length (kBytesPerRecordByte
// bytes of decoded item per byte of JSON, plus a fixed per-entry overhead);
// an entry a listing still holds stays alive through its shared pointer.
// Not thread-safe: the store's mutex guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "items/LibraryItem.h"

namespace stowlet {

class RevisionCache {
 public:
  static constexpr std::size_t kDefaultBudget = 64u << 20;  // 64 MiB
  static constexpr std::size_t kBytesPerRecordByte = 2;
  static constexpr std::size_t kEntryOverhead = 256;

  explicit RevisionCache(std::size_t budget = kDefaultBudget) : budget_(budget) {}

  // The cached item of `id` when it is at revision `rev`, else null; a hit
  // counts as a use.
  SharedItem find(std::string_view id, std::int64_t rev);
  // The cached item of `id` at any revision, and its revision (0 when none).
  SharedItem any(std::string_view id, std::int64_t* rev = nullptr) const;
  // Stores `item` at `rev` unless a newer revision is cached; `recordBytes`
  // is the length of its JSON record.
  void put(const std::string& id, std::int64_t rev, SharedItem item, std::size_t recordBytes);
  void erase(const std::string& id);

  std::size_t bytes() const { return bytes_; }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string id;
    std::int64_t rev = 0;
    SharedItem item;
    std::size_t bytes = 0;
  };
  using Order = std::list<Entry>;  // most recently used first
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  void evict();

  std::size_t budget_;
  std::size_t bytes_ = 0;
  Order order_;
  std::unordered_map<std::string, Order::iterator, TextHash, std::equal_to<>> entries_;
};

}  // namespace stowlet
