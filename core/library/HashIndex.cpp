/*
 * Files the position of each hash under its quarters with a counting sort, one table per quarter.
 * A query reads the buckets of the nearby quarter values and checks each candidate's full hash.
 */
#include "library/HashIndex.h"

#include <algorithm>
#include <bit>

namespace stowlet {
namespace {

std::uint32_t quarter(std::uint64_t hash, int index) {
  return static_cast<std::uint32_t>((hash >> (16 * index)) & 0xFFFF);
}

// Calls `visit` with every 16-bit value within `bits` flipped bits of
// `value`, each once: the value, then by growing numbers of flips.
template <class Visit>
void eachNear(std::uint32_t value, int bits, int from, Visit&& visit) {
  visit(value);
  if (bits == 0) return;
  // Later flips take higher bits only, so the same set of bits is not flipped again in another
  // order.
  for (int bit = from; bit < 16; ++bit) {
    eachNear(value ^ (1u << bit), bits - 1, bit + 1, visit);
  }
}

}  // namespace

HashIndex::HashIndex(std::vector<std::uint64_t> hashes) : hashes_(std::move(hashes)) {
  for (int q = 0; q < kQuarters; ++q) {
    std::vector<std::uint32_t>& starts = starts_[q];
    starts.assign(kBuckets + 1, 0);
    // Counts go one slot up, so after the running sum bucket v spans starts[v] to starts[v + 1];
    // value 65535 needs the extra slot.
    for (const std::uint64_t hash : hashes_) ++starts[quarter(hash, q) + 1];
    for (std::size_t b = 1; b <= kBuckets; ++b) starts[b] += starts[b - 1];
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    std::vector<std::uint32_t>& entries = entries_[q];
    entries.resize(hashes_.size());
    for (std::uint32_t position = 0; position < hashes_.size(); ++position) {
      entries[next[quarter(hashes_[position], q)]++] = position;
    }
  }
}

void HashIndex::within(std::uint64_t query, int distance, std::vector<std::uint32_t>& found) const {
  distance = std::clamp(distance, 0, kMaxDistance);
  // With distance 10, near is 2: if all four quarters differed in 3 bits or more, the total would
  // be at least 12.
  const int near = distance / kQuarters;
  for (int q = 0; q < kQuarters; ++q) {
    eachNear(quarter(query, q), near, 0, [&](std::uint32_t value) {
      for (std::uint32_t e = starts_[q][value]; e < starts_[q][value + 1]; ++e) {
        const std::uint32_t position = entries_[q][e];
        const std::uint64_t hash = hashes_[position];
        // One near quarter says nothing of the other three, so the whole hash decides.
        if (std::popcount(hash ^ query) > distance) continue;
        // Found under an earlier quarter already when that one was near too.
        bool earlier = false;
        for (int p = 0; p < q && !earlier; ++p) {
          earlier = std::popcount(quarter(hash, p) ^ quarter(query, p)) <= near;
        }
        if (!earlier) found.push_back(position);
      }
    });
  }
}

}  // namespace stowlet
