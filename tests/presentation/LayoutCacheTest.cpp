/*
 * Checks a keyed cache of text layouts that is bounded both by entry count and by total cost,
 * where the caller states each entry's cost when storing it. Heights serve as marks, so a lookup
 * shows which stored layout came back. The last test runs find and store from several threads and
 * then compares the totals the cache reports with its contents.
 */
#include "presentation/LayoutCache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace stowlet {
namespace {

std::shared_ptr<const CachedLayout> entry(double height) {
  return std::make_shared<const CachedLayout>(TextPostLayout(Rect{}, Rect{}, height, StyledText{}));
}

TEST(LayoutCache, EvictsLeastRecentlyUsedPastTheCountLimit) {
  // The cost limit is far above the 40 stored here, so only the count limit can evict.
  LayoutCache cache(3, 1000);
  cache.store("a", entry(1), 10);
  cache.store("b", entry(2), 10);
  cache.store("c", entry(3), 10);
  ASSERT_NE(cache.find("a"), nullptr);  // now the most recent
  cache.store("d", entry(4), 10);
  EXPECT_EQ(cache.count(), 3u);
  EXPECT_EQ(cache.find("b"), nullptr);
  EXPECT_EQ(cache.find("a")->value.height(), 1);
  EXPECT_EQ(cache.find("c")->value.height(), 3);
  EXPECT_EQ(cache.find("d")->value.height(), 4);
  EXPECT_EQ(cache.totalCost(), 30u);
}

TEST(LayoutCache, EvictsPastTheCostLimit) {
  // The third store would bring the cost to 120, so "a" goes and 80 remains.
  LayoutCache cache(100, 100);
  cache.store("a", entry(1), 40);
  cache.store("b", entry(2), 40);
  cache.store("c", entry(3), 40);
  EXPECT_EQ(cache.find("a"), nullptr);
  EXPECT_EQ(cache.count(), 2u);
  EXPECT_EQ(cache.totalCost(), 80u);

  // An entry dearer than the whole limit is not kept and evicts nothing.
  cache.store("huge", entry(4), 101);
  EXPECT_EQ(cache.find("huge"), nullptr);
  EXPECT_EQ(cache.count(), 2u);
  // One that takes the whole limit leaves nothing else.
  cache.store("full", entry(5), 100);
  EXPECT_EQ(cache.count(), 1u);
  EXPECT_EQ(cache.totalCost(), 100u);
}

TEST(LayoutCache, StoringAKeyAgainReplacesIt) {
  LayoutCache cache(10, 1000);
  cache.store("a", entry(1), 10);
  cache.store("a", entry(2), 30);
  EXPECT_EQ(cache.count(), 1u);
  EXPECT_EQ(cache.totalCost(), 30u);
  EXPECT_EQ(cache.find("a")->value.height(), 2);
  // Keys are compared whole, NUL included.
  cache.store(std::string("1\0a", 3), entry(3), 10);
  // The explicit length 3 carries the NUL into the key; built from the bare literal, both keys
  // would be just "1".
  cache.store(std::string("1\0b", 3), entry(4), 10);
  EXPECT_EQ(cache.find(std::string("1\0a", 3))->value.height(), 3);
  EXPECT_EQ(cache.find(std::string("1", 1)), nullptr);
  cache.removeAll();
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_EQ(cache.totalCost(), 0u);
}

TEST(LayoutCache, StaysConsistentUnderConcurrentUse) {
  LayoutCache cache(50, 2000);
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same element; they are read after the
  // joins.
  std::vector<int> wrong(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        // 7 and 120 share no factor, so each thread visits all 120 keys in 120 steps, more than
        // the 50 that fit, which keeps evictions going.
        const int n = (i * 7 + t) % 120;
        const std::string key = "key" + std::to_string(n);
        if (auto found = cache.find(key)) {
          if (found->value.height() != n) ++wrong[static_cast<std::size_t>(t)];
        } else {
          cache.store(key, entry(n), static_cast<std::size_t>(10 + n % 40));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
  EXPECT_LE(cache.count(), 50u);
  EXPECT_LE(cache.totalCost(), 2000u);
  // Adds up the costs of the keys still present; an evicted entry whose cost was not taken off
  // would show as a difference.
  std::size_t cost = 0;
  for (int n = 0; n < 120; ++n) {
    if (cache.find("key" + std::to_string(n))) cost += static_cast<std::size_t>(10 + n % 40);
  }
  EXPECT_EQ(cost, cache.totalCost());
}

}  // namespace
}  // namespace stowlet
