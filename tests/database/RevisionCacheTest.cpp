#include "database/RevisionCache.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "library/LibraryListing.h"
#include "support/LibraryFixture.h"

using namespace stowlet;
using namespace stowlet::test;

namespace {

SharedItem made(const std::string& title) {
  return std::make_shared<const LibraryItem>(sampleItem("url:" + title, title));
}

constexpr std::size_t kEntry =
    100 * RevisionCache::kBytesPerRecordByte + RevisionCache::kEntryOverhead;  // a 100-byte record

}  // namespace

TEST(RevisionCacheTest, KeepsTheBudgetByDroppingTheLeastRecentlyUsed) {
  RevisionCache cache(3 * kEntry);
  cache.put("a", 1, made("a"), 100);
  cache.put("b", 1, made("b"), 100);
  cache.put("c", 1, made("c"), 100);
  ASSERT_NE(cache.find("a", 1), nullptr);  // "b" is now the least recently used
  cache.put("d", 1, made("d"), 100);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.bytes(), 3 * kEntry);
  EXPECT_EQ(cache.find("b", 1), nullptr);
  for (const char* kept : {"a", "c", "d"}) EXPECT_NE(cache.find(kept, 1), nullptr) << kept;

  // One entry larger than the whole budget is not kept at all.
  cache.put("huge", 1, made("huge"), 10 * 100);
  EXPECT_EQ(cache.find("huge", 1), nullptr);
  EXPECT_LE(cache.bytes(), 3 * kEntry);
}

TEST(RevisionCacheTest, RevisionsDecideWhatIsCurrent) {
  RevisionCache cache;
  cache.put("a", 2, made("second"), 100);
  EXPECT_EQ(cache.find("a", 1), nullptr);
  cache.put("a", 1, made("first"), 100);  // older than what is cached: ignored
  EXPECT_EQ(cache.find("a", 2)->title, "second");
  cache.put("a", 3, made("third"), 50);
  EXPECT_EQ(cache.find("a", 3)->title, "third");
  std::int64_t rev = 0;
  EXPECT_EQ(cache.any("a", &rev)->title, "third");
  EXPECT_EQ(rev, 3);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.bytes(), 50 * RevisionCache::kBytesPerRecordByte + RevisionCache::kEntryOverhead);
  cache.erase("a");
  EXPECT_EQ(cache.any("a"), nullptr);
  EXPECT_EQ(cache.bytes(), 0u);
}

TEST(RevisionCacheTest, AStoreWithASmallBudgetListsEverythingAndRereadsWhatItDropped) {
  TempDir dir;
  ManualClock clock;
  // Room for a few items only.
  LibraryStore store(dir / "library", clock.clock(), 4 * 1024);
  LibraryListing listing(store);
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(store.persist(sampleItem("url:" + std::to_string(i), "Item", i), true));
  }
  const LibraryQuery all;
  ASSERT_EQ(listing.items(all).size(), 40u);
  const std::int64_t reads = store.batchReadCount();
  EXPECT_EQ(listing.items(all).size(), 40u);
  EXPECT_GT(store.batchReadCount(), reads);
  // The first page's items were used last and stay cached.
  listing.page(all, std::nullopt, 2);
  const std::int64_t afterPage = store.batchReadCount();
  EXPECT_EQ(listing.page(all, std::nullopt, 2).items.size(), 2u);
  EXPECT_EQ(store.batchReadCount(), afterPage);
}

// Many puts, replacements and erasures against a plain map: with room for
// everything, the cache must answer exactly as the map does; with a small
// budget it may forget entries but never answers wrongly or overspends.
TEST(RevisionCacheTest, AgreesWithAPlainMapThroughManyChanges) {
  for (const std::size_t budget : {std::size_t{1} << 40, 40 * kEntry}) {
    RevisionCache cache(budget);
    std::map<std::string, std::pair<std::int64_t, SharedItem>> model;
    std::mt19937 random(7);
    std::vector<std::string> ids;
    for (int i = 0; i < 600; ++i) {
      // UUID-like ids, and short, empty and long ones (kept outside the entry).
      std::string id = i % 7 == 0 ? std::string(static_cast<std::size_t>(i % 90), 'L')
                       : i % 11 == 0
                           ? std::to_string(i)
                           : "5F0C0B52-1A4B-4C8E-9D2E-" + std::to_string(100000000000 + i);
      ids.push_back(id);
    }
    for (int step = 0; step < 20000; ++step) {
      const std::string& id = ids[random() % ids.size()];
      const int action = static_cast<int>(random() % 10);
      if (action < 5) {
        const std::int64_t rev = static_cast<std::int64_t>(random() % 4) + 1;
        SharedItem item = made(id + "@" + std::to_string(rev));
        cache.put(id, rev, item, 100);
        auto& known = model[id];
        if (known.first <= rev) known = {rev, item};
      } else if (action < 6) {
        cache.erase(id);
        model.erase(id);
      } else {
        std::int64_t rev = 0;
        const SharedItem found = cache.any(id, &rev);
        const auto known = model.find(id);
        if (budget > 1000 * kEntry) {
          ASSERT_EQ(found != nullptr, known != model.end()) << id;
        }
        if (found) {
          ASSERT_NE(known, model.end()) << id;
          // A forgotten entry may come back older only through a new put.
          EXPECT_LE(rev, known->second.first) << id;
          if (rev == known->second.first) {
            EXPECT_EQ(found, known->second.second) << id;
          }
          EXPECT_EQ(cache.find(id, rev), found);
        }
      }
      ASSERT_LE(cache.bytes(), budget);
    }
    if (budget > 1000 * kEntry) {
      EXPECT_EQ(cache.size(), model.size());
      EXPECT_EQ(cache.bytes(), model.size() * kEntry);
    }
  }
}
