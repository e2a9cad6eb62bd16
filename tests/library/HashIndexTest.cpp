// The hash index finds exactly what comparing with every hash finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "items/PictureFingerprint.h"
#include "library/HashIndex.h"

namespace stowlet {
namespace {

std::uint64_t flipped(std::uint64_t hash, int bits, std::mt19937_64& random) {
  std::vector<int> positions(64);
  for (int i = 0; i < 64; ++i) positions[i] = i;
  std::shuffle(positions.begin(), positions.end(), random);
  for (int i = 0; i < bits; ++i) hash ^= std::uint64_t{1} << positions[i];
  return hash;
}

TEST(HashIndexTest, FindsExactlyTheHashesWithinTheDistance) {
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> hashes;
  std::vector<std::uint64_t> queries;
  for (int i = 0; i < 200; ++i) {
    const std::uint64_t base = random();
    queries.push_back(base);
    hashes.push_back(base);
    // Neighbours at every distance up to beyond the largest asked, so that
    // each quarter's boundary is met.
    for (int bits = 1; bits <= HashIndex::kMaxDistance + 3; ++bits) {
      hashes.push_back(flipped(base, bits, random));
    }
  }
  for (int i = 0; i < 20000; ++i) hashes.push_back(random());
  // Hashes that share quarters with queries but differ elsewhere.
  for (int i = 0; i < 200; ++i) hashes.push_back(queries[i] ^ (random() & 0xFFFF0000FFFF0000ull));
  const HashIndex index(hashes);
  ASSERT_EQ(index.size(), hashes.size());
  for (const int distance : {0, 1, 3, 4, 5, 7, 8, 10, 12, 15, 16}) {
    for (const std::uint64_t query : queries) {
      std::vector<std::uint32_t> found;
      index.within(query, distance, found);
      std::vector<std::uint32_t> expected;
      for (std::uint32_t i = 0; i < hashes.size(); ++i) {
        if (hashDistance(hashes[i], query) <= distance) expected.push_back(i);
      }
      std::sort(found.begin(), found.end());
      ASSERT_EQ(found, expected) << "distance " << distance;
    }
  }
}

TEST(HashIndexTest, DistancesBeyondTheMostAreCapped) {
  const std::uint64_t query = 0;
  const HashIndex index({~std::uint64_t{0} >> 40, ~std::uint64_t{0} >> 48, 0});
  std::vector<std::uint32_t> found;
  index.within(query, 64, found);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::uint32_t>{1, 2}));  // 24 bits is too far, 16 is not
  found.clear();
  index.within(query, -3, found);
  EXPECT_EQ(found, (std::vector<std::uint32_t>{2}));
}

}  // namespace
}  // namespace stowlet
