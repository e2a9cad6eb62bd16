/*
 * Tests how items are saved, cached, read back and decoded, against a real SQLite library made
 * anew for each fixture test. Most tests write through the store and then check the result from
 * outside it, either with raw SQL on the same database file or through a second store. The count
 * of batch reads shows whether a load went to the database or was answered from the cache. The
 * decoder test needs no database; it feeds encoded rows straight to the batch decoder.
 */
#include <gtest/gtest.h>

#include <thread>

#include "database/ItemUpdates.h"
#include "database/Revision.h"
#include "items/BatchDecoder.h"
#include "library/CollectionEdits.h"
#include "library/LibraryListing.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"
#include "support/StowletError.h"

using namespace stowlet;
using namespace stowlet::test;

namespace {

// Member order matters here: the store reference comes from the library, and the listing and the
// edits are built on that store, so the library has to be declared first and is destroyed last.
class ItemPersistenceTest : public ::testing::Test {
 protected:
  LibraryFixture library;
  LibraryStore& store = library.store();
  LibraryListing listing{store};
  CollectionEdits edits{store};

  std::string scalar(const std::string& sql) {
    return RawDatabase(library.databaseFile()).scalar(sql);
  }
};

}  // namespace

TEST_F(ItemPersistenceTest, WriteCopiesColumnsSearchRowAndMemberships) {
  const auto trips = edits.createCollection("Trips");
  LibraryItem item = sampleItem("url:a", "Red car", 1234.5);
  item.isFavourite = true;
  item.trashedAt = 99.25;
  // The same collection twice plus an id that no collection has: the save succeeds and leaves a
  // single membership row, for Trips.
  item.collectionIDs = {trips.id, trips.id, "NO-SUCH-COLLECTION"};
  ASSERT_TRUE(store.persist(item, true));

  RawDatabase raw(library.databaseFile());
  // The raw query joins columns with a bar, so one string checks the whole row. A freshly inserted
  // row starts at rev 0.
  EXPECT_EQ(raw.query("SELECT dedupe,title,source,captured,favourite,trashed,rev FROM items"),
            std::vector<std::string>{"url:a|Red car|web|1234.5|1|99.25|0"});
  EXPECT_EQ(raw.query("SELECT collection_id FROM memberships"), std::vector<std::string>{trips.id});
  EXPECT_EQ(raw.scalar("SELECT content FROM item_search WHERE item_id='" + item.id + "'"),
            item.searchText());

  // A second insert of the same key changes nothing.
  LibraryItem twin = sampleItem("url:a", "Other");
  // The twin has an id of its own but shares the dedupe key, so it is the key that refuses it. The
  // counts below show that no stray search row stays behind.
  EXPECT_FALSE(store.persist(twin, true));
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM items"), "1");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM item_search"), "1");
  EXPECT_EQ(raw.scalar("SELECT title FROM items"), "Red car");
  // Updating an id that does not exist changes nothing either.
  EXPECT_FALSE(store.persist(twin, false));
}

TEST_F(ItemPersistenceTest, ReadsSeeNewRevisionsAndCacheOnlyCommittedRows) {
  LibraryItem item = sampleItem("url:a", "Before");
  store.persist(item, true);
  // This read comes before the edit on purpose: a copy cached here as "Before" would be served
  // again below if the rev were not compared.
  EXPECT_EQ(store.item(item.id)->title, "Before");
  item.title = "After";
  store.persist(item, false);
  EXPECT_EQ(store.item(item.id)->title, "After");
  EXPECT_EQ(scalar("SELECT rev FROM items"), "1");
  EXPECT_EQ(store.item("missing"), std::nullopt);

  // A change made by another connection raises rev, so the cache is bypassed.
  auto other = library.openAgain();
  item.title = "From elsewhere";
  other->persist(item, false);
  EXPECT_EQ(store.item(item.id)->title, "From elsewhere");
}

TEST_F(ItemPersistenceTest, UpdateItemsIsAllOrNothing) {
  LibraryItem a = sampleItem("url:a", "A");
  LibraryItem b = sampleItem("url:b", "B");
  store.persist(a, true);
  store.persist(b, true);
  // Item b makes the callback throw, so an edit already made to a must not reach the database. The
  // second call has no failure and shows that an unknown id is passed over without stopping the
  // others.
  EXPECT_THROW(updateItems(store, {a.id, b.id, "missing"},
                           [](LibraryItem& item) {
                             if (item.title == "B") throw StowletError("No.");
                             item.title += "!";
                           }),
               StowletError);
  EXPECT_EQ(store.item(a.id)->title, "A");
  updateItems(store, {a.id, b.id, "missing"}, [](LibraryItem& item) { item.title += "!"; });
  EXPECT_EQ(store.item(a.id)->title, "A!");
  EXPECT_EQ(store.item(b.id)->title, "B!");
}

TEST_F(ItemPersistenceTest, LoadReadsMissesInBatchesOfFiveHundred) {
  EXPECT_TRUE(store.allItems().empty());
  EXPECT_EQ(store.batchReadCount(), 0);
  std::vector<std::string> expected;
  for (int i = 0; i < 1200; ++i) {
    // Capture times fall from 5000 to 3801 as i grows, so each new item is older than those before
    // it and goes to the front of the expected list.
    LibraryItem item = sampleItem("url:" + std::to_string(i), "T" + std::to_string(i), 5000 - i);
    store.persist(item, true);
    expected.insert(expected.begin(), item.id);  // allItems is oldest first
  }
  auto all = store.allItems();
  // 1200 misses make batches of 500, 500 and 200. Three reads also means that the saves above did
  // not fill the cache.
  EXPECT_EQ(store.batchReadCount(), 3);
  ASSERT_EQ(all.size(), expected.size());
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i].id, expected[i]);
  // Warm: nothing is read again.
  all = store.allItems();
  EXPECT_EQ(store.batchReadCount(), 3);
  EXPECT_EQ(all.size(), 1200u);
}

TEST_F(ItemPersistenceTest, BrokenRecordFailsTheWholeLoadAndLeavesTheCache) {
  std::vector<LibraryItem> items;
  for (int i = 0; i < 200; ++i) {
    items.push_back(sampleItem("url:" + std::to_string(i), "T", 100 + i));
    store.persist(items.back(), true);
  }
  {
    RawDatabase raw(library.databaseFile());
    // This is still valid JSON, but its id is a number instead of text, so the failure comes from
    // decoding the record and not from the SQL.
    raw.exec("UPDATE items SET json='{\"id\":1}' WHERE dedupe='url:150'");
  }
  EXPECT_ANY_THROW(store.allItems());
  EXPECT_EQ(store.batchReadCount(), 1);
  // Nothing was cached: repairing the row lets the next load read all 200.
  {
    RawDatabase raw(library.databaseFile());
    raw.exec("DELETE FROM items WHERE dedupe='url:150'");
  }
  EXPECT_EQ(store.allItems().size(), 199u);
  // All 200 rows fit in one batch, so the failed load counted one read. Had it kept its 199 good
  // records, this load would have found them cached and the count would have stayed at 1.
  EXPECT_EQ(store.batchReadCount(), 2);
}

TEST_F(ItemPersistenceTest, ARecordWithBytesThatAreNotUTF8ReadsWithReplacementCharacters) {
  for (int i = 0; i < 3; ++i) {
    store.persist(sampleItem("url:" + std::to_string(i), "T" + std::to_string(i), 100 + i), true);
  }
  {
    // Written behind the store's back, as a damaged file or an old bug would.
    RawDatabase raw(library.databaseFile());
    // The replacement closes the SQL string after T1, appends the single byte FF, which never
    // occurs in UTF-8, and then adds the closing JSON quote.
    raw.exec(
        "UPDATE items SET json=replace(json,'\"title\":\"T1\"','\"title\":\"T1' || "
        "CAST(X'FF' AS TEXT) || '\"') WHERE dedupe='url:1'");
    // Makes sure the replacement really matched: 54 31 is "T1", followed by the raw FF.
    ASSERT_EQ(
        raw.scalar("SELECT hex(json_extract(json,'$.title')) FROM items WHERE dedupe='url:1'"),
        "5431FF");
  }
  const auto all = store.allItems();
  ASSERT_EQ(all.size(), 3u);
  std::vector<std::string> titles;
  for (const auto& item : listing.items(LibraryQuery{})) titles.push_back(item->title);
  std::sort(titles.begin(), titles.end());
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, so one bad byte costs one
  // character and not the record.
  EXPECT_EQ(titles, (std::vector<std::string>{"T0", "T1\xEF\xBF\xBD", "T2"}));
}

// A listing names each row by its rowid too, and the items are read by it;
// a rowid that no longer holds its item (another transaction moved or
// deleted it since the listing) must not lose the item or give another.
TEST_F(ItemPersistenceTest, ItemsAreReadByTheirListedRowidAndByIdWhereThatRowidFails) {
  std::vector<LibraryItem> items;
  for (const char* title : {"Apple", "Banana", "Cherry"}) {
    items.push_back(sampleItem(std::string("url:") + title, title));
    ASSERT_TRUE(store.persist(items.back(), true));
  }
  RawDatabase raw(library.databaseFile());
  const auto rowid = [&](const LibraryItem& item) {
    return std::stoll(raw.scalar("SELECT rowid FROM items WHERE id='" + item.id + "'"));
  };
  const std::int64_t unused = std::stoll(raw.scalar("SELECT max(rowid)+10 FROM items"));
  struct Case {
    const char* name;
    std::vector<std::int64_t> rowids;  // as listed for Apple, Banana, Cherry
    std::int64_t reads;                // batch statements
  };
  // One read is enough when each row is found the first way it is looked up. A wrong or empty
  // rowid adds a second read for the items still lacking, and rowid 0 goes by id from the start.
  const Case cases[] = {
      {"every rowid right", {rowid(items[0]), rowid(items[1]), rowid(items[2])}, 1},
      {"Apple listed at Cherry's rowid", {rowid(items[2]), rowid(items[1]), rowid(items[2])}, 2},
      {"Banana at a rowid that holds nothing", {rowid(items[0]), unused, rowid(items[2])}, 2},
      {"no rowids (an older listing)", {0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A store of its own: an empty cache, so that every item is read.
    LibraryStore fresh(library.root());
    std::vector<Revision> listed;
    // The listed rev is 0 because the items were inserted and never updated.
    for (std::size_t i = 0; i < items.size(); ++i) listed.push_back({items[i].id, 0, c.rowids[i]});
    const std::vector<SharedItem> loaded = fresh.lock().load(listed);
    std::vector<std::string> titles;
    for (const SharedItem& item : loaded) titles.push_back(item->id + " " + item->title);
    EXPECT_EQ(titles, (std::vector<std::string>{items[0].id + " Apple", items[1].id + " Banana",
                                                items[2].id + " Cherry"}));
    EXPECT_EQ(fresh.batchReadCount(), c.reads);
  }
}

TEST(BatchDecoderTest, SlicesAndParallelFailure) {
  EXPECT_EQ(BatchDecoder::sliceSize(10), BatchDecoder::kMinimumSlice);
  // A slice of at least an even share means the rows never need many more slices than there are
  // workers.
  EXPECT_GE(BatchDecoder::sliceSize(100000), 100000 / BatchDecoder::workerCount());

  std::vector<std::string> texts;
  std::vector<StoredItemRow> rows;
  for (int i = 0; i < 1000; ++i) {
    LibraryItem item = sampleItem("url:" + std::to_string(i));
    texts.push_back(encodeJSON(item));
    rows.push_back({item.id, i, {}});
  }
  // The json fields are set only after texts has stopped growing, so nothing they may refer to
  // moves any more.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].json = texts[i];
  auto decoded = BatchDecoder::decode(rows);
  ASSERT_EQ(decoded.size(), 1000u);
  std::set<std::int64_t> revs;
  for (const auto& row : decoded) {
    revs.insert(row.rev);
    EXPECT_EQ(row.id, row.item->id);
  }
  // Each row was given its own rev from 0 to 999, so 1000 distinct values prove that no row was
  // lost or decoded twice across the slices.
  EXPECT_EQ(revs.size(), 1000u);
  // One bad row deep inside the batch has to fail the whole call, even if another thread decodes
  // it.
  rows[777].json = "not json";
  EXPECT_ANY_THROW(BatchDecoder::decode(rows));
}

TEST_F(ItemPersistenceTest, ReadsAndWritesFromManyThreads) {
  std::vector<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    LibraryItem item = sampleItem("url:" + std::to_string(i), "T", i);
    store.persist(item, true);
    ids.push_back(item.id);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is shared by reference
    // and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        if (t % 2 == 0) {
          // Threads 0 and 2 write while 1 and 3 list. Steps of 7 spread the edits: thread 0 in
          // round 8 takes 56 % 50, item 6.
          edits.setFavourite({ids[(round * 7 + t) % ids.size()]}, round % 2 == 0);
        } else {
          EXPECT_EQ(listing.items(LibraryQuery{}).size(), ids.size());
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(store.allItems().size(), ids.size());
}

TEST_F(ItemPersistenceTest, IdsAreFoundByTheirBeginning) {
  const std::vector<std::string> ids = {"AB000000-0000-4000-8000-000000000001",
                                        "AB000000-0000-4000-8000-000000000002",
                                        "AC000000-0000-4000-8000-000000000003"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    LibraryItem item = sampleItem("url:" + std::to_string(i));
    item.id = ids[i];
    ASSERT_TRUE(store.persist(item, true));
  }
  struct Case {
    std::string prefix;
    std::size_t limit;
    std::vector<std::string> found;
  };
  // Matching is by exact characters: lower case finds nothing and a percent sign is no wildcard.
  // An empty prefix matches every id, the limit keeps the lowest ids, and a prefix one character
  // longer than a full id matches none.
  const Case cases[] = {
      {"AB", 10, {ids[0], ids[1]}},
      {"AB", 1, {ids[0]}},
      {"A", 10, ids},
      {"", 10, ids},
      {ids[2], 10, {ids[2]}},
      {"AB000000-0000-4000-8000-0000000000011", 10, {}},
      {"ab", 10, {}},
      {"B", 10, {}},
      {"%", 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(store.itemIDsStartingWith(c.prefix, c.limit), c.found);
  }
  // The range is answered from the primary key's index, not by a scan.
  RawDatabase raw(library.databaseFile());
  // Raising the last letter of the prefix gives the upper bound, so AB up to but not including AC
  // holds exactly the ids that begin with AB. A single plan line means there is no separate
  // sorting step.
  const auto plan =
      raw.query("EXPLAIN QUERY PLAN SELECT id FROM items WHERE id>='AB' AND id<'AC' ORDER BY id");
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_NE(plan.front().find("SEARCH items USING COVERING INDEX"), std::string::npos)
      << plan.front();
}
