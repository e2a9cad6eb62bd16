// Finds the perceptual hashes within a few bits of a query among very many,
// without comparing against each (multi-index hashing): every hash is filed
// under each of its four 16-bit quarters, and a hash within r bits of the
// query has a quarter within r / 4 bits of the query's same quarter, so only
// the buckets of those few quarter values are read. Built once, then read
// by any number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace stowlet {

class HashIndex {
 public:
  // The most bits a query may allow; beyond it near-duplicates are no
  // longer what is found, and the buckets to read grow quickly.
  static constexpr int kMaxDistance = 16;

  explicit HashIndex(std::vector<std::uint64_t> hashes);

  std::size_t size() const { return hashes_.size(); }
  std::uint64_t hash(std::uint32_t position) const { return hashes_[position]; }

  // The positions (in the order given to the constructor) of the hashes
  // that differ from `query` in at most `distance` bits, each once, in no
  // particular order; appended to `found`. `distance` is capped at
  // kMaxDistance.
  void within(std::uint64_t query, int distance, std::vector<std::uint32_t>& found) const;

 private:
  static constexpr int kQuarters = 4;
  static constexpr std::size_t kBuckets = 1 << 16;

  std::vector<std::uint64_t> hashes_;
  // Per quarter: where each bucket's positions start in `entries`, then the
  // positions themselves, sorted by the quarter's value.
  std::array<std::vector<std::uint32_t>, kQuarters> starts_;
  std::array<std::vector<std::uint32_t>, kQuarters> entries_;
};

}  // namespace stowlet
