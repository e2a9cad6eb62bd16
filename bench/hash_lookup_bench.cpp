// Near-duplicate lookup at a million picture hashes: the hash index against
// comparing the query with every hash (the plain way it replaces), the same
// queries, interleaved round by round. Prints milliseconds per query for
// each and their paired ratio as min/median/max.
//   hash_lookup_bench [HASHES] [ROUNDS]   (default 1000000, 7)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "items/PictureFingerprint.h"
#include "library/DuplicateGroups.h"
#include "library/HashIndex.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void summary(const char* label, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf("%-28s min %.4f  median %.4f  max %.4f\n", label, values.front(),
              values[values.size() / 2], values.back());
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  std::mt19937_64 random(42);
  // A library's pictures: most unique, a tenth with two near copies each
  // (a few bits flipped), as pictures saved from several sites are.
  std::vector<std::uint64_t> hashes;
  hashes.reserve(count);
  while (hashes.size() < count) {
    const std::uint64_t hash = random();
    hashes.push_back(hash);
    if (random() % 10 == 0) {
      for (int copy = 0; copy < 2 && hashes.size() < count; ++copy) {
        std::uint64_t near = hash;
        for (int bit = 0; bit < 1 + static_cast<int>(random() % 6); ++bit) {
          near ^= std::uint64_t{1} << (random() % 64);
        }
        hashes.push_back(near);
      }
    }
  }
  const auto built = Clock::now();
  const stowlet::HashIndex index(hashes);
  std::printf("%zu hashes, index built in %.0f ms\n", hashes.size(), millisecondsSince(built));

  constexpr int kIndexQueries = 5000;
  constexpr int kScanQueries = 50;
  const int distance = stowlet::kDefaultDuplicateDistance;
  std::vector<double> indexed, scanned, ratios;
  std::size_t checksum = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::uint64_t> queries;
    for (int q = 0; q < kIndexQueries; ++q) queries.push_back(hashes[random() % hashes.size()]);
    auto start = Clock::now();
    std::vector<std::uint32_t> found;
    for (const std::uint64_t query : queries) {
      found.clear();
      index.within(query, distance, found);
      checksum += found.size();
    }
    const double perIndexed = millisecondsSince(start) / kIndexQueries;
    start = Clock::now();
    for (int q = 0; q < kScanQueries; ++q) {
      std::size_t near = 0;
      for (const std::uint64_t hash : hashes) {
        near += stowlet::hashDistance(hash, queries[q]) <= distance;
      }
      checksum += near;
    }
    const double perScanned = millisecondsSince(start) / kScanQueries;
    indexed.push_back(perIndexed);
    scanned.push_back(perScanned);
    ratios.push_back(perScanned / perIndexed);
  }
  std::printf("distance %d, %d rounds (checksum %zu)\n", distance, rounds, checksum);
  summary("index, ms per query", indexed);
  summary("every hash, ms per query", scanned);
  summary("every hash / index", ratios);
  return 0;
}
