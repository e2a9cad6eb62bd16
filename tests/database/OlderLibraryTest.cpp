// A library written by an earlier build (tests/fixtures/library-v3.sqlite:
// imported files in two collections, web captures, an edit that moved search
// rows away from their items' rowids, and inbox rows in every state) opens,
// lists, searches and takes edits, and stays readable by the statements that
// earlier build runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "database/CaptureInbox.h"
#include "database/SearchIndex.h"
#include "database/StoreStatements.h"
#include "library/CollectionEdits.h"
#include "library/LibraryListing.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"

using namespace stowlet;
using namespace stowlet::test;

namespace {

class OlderLibraryTest : public ::testing::Test {
 protected:
  OlderLibraryTest() {
    std::filesystem::create_directories(dir / "library");
    std::filesystem::copy_file(std::filesystem::path(STOWLET_FIXTURE_DIR) / "library-v3.sqlite",
                               databaseFile());
    store = std::make_unique<LibraryStore>(dir / "library", clock.clock());
  }

  std::filesystem::path databaseFile() const { return dir / "library" / "library.sqlite"; }

  std::vector<std::string> titles(const std::string& words, LibrarySort sort = LibrarySort::title) {
    LibraryQuery query;
    query.search = words;
    query.sort = sort;
    std::vector<std::string> result;
    for (const SharedItem& item : LibraryListing(*store).items(query))
      result.push_back(item->title);
    return result;
  }

  std::string idOf(const std::string& title) {
    return RawDatabase(databaseFile()).scalar("SELECT id FROM items WHERE title='" + title + "'");
  }

  TempDir dir;
  ManualClock clock;
  std::unique_ptr<LibraryStore> store;
};

}  // namespace

TEST_F(OlderLibraryTest, OpensListsAndSearches) {
  EXPECT_EQ(store->schemaVersion(), 3);
  EXPECT_EQ(titles(""),
            (std::vector<std::string>{"Blue Sky", "Harbour lantern note 1",
                                      "Harbour lantern note 2", "Harbour lantern note 3",
                                      "Harbour lantern note 4", "Harbour lantern note 5",
                                      "notes about lanterns", "recipe", "red square"}));
  EXPECT_EQ(titles("lantern").size(), 6u);
  // Its search row sits at the rowid of another item, which has none there.
  EXPECT_EQ(titles("square"), std::vector<std::string>{"red square"});
  EXPECT_EQ(titles("glow harbour 3"), std::vector<std::string>{"Harbour lantern note 3"});

  // Page by page too, although no search row sits at its item's rowid.
  for (const char* words : {"lantern", "square", "harbour note"}) {
    LibraryQuery query;
    query.search = words;
    std::vector<std::string> whole, paged;
    for (const SharedItem& item : LibraryListing(*store).items(query)) whole.push_back(item->id);
    std::optional<std::string> cursor;
    do {
      const ListingPage page = LibraryListing(*store).page(query, cursor, 2);
      for (const SharedItem& item : page.items) paged.push_back(item->id);
      cursor = page.next;
    } while (cursor);
    EXPECT_EQ(paged, whole) << words;
  }

  const auto collections = CollectionEdits(*store).collections();
  const auto kitchen = std::find_if(collections.begin(), collections.end(),
                                    [](const auto& c) { return c.name == "Kitchen"; });
  ASSERT_NE(kitchen, collections.end());
  LibraryQuery query;
  query.collectionID = kitchen->id;
  query.sort = LibrarySort::title;
  std::vector<std::string> inKitchen;
  for (const SharedItem& item : LibraryListing(*store).items(query))
    inKitchen.push_back(item->title);
  EXPECT_EQ(inKitchen, (std::vector<std::string>{"recipe", "red square"}));
}

TEST_F(OlderLibraryTest, EditsKeepEverySearchRowAndStayReadableTheOldWay) {
  // This item's rowid holds the search row of "red square".
  CollectionEdits(*store).updateMetadata(idOf("Harbour lantern note 1"), "Harbour beacon",
                                         {"night"}, "");
  CollectionEdits(*store).updateMetadata(idOf("recipe"), "Rye bread", {}, "");

  EXPECT_EQ(titles("square"), std::vector<std::string>{"red square"});
  EXPECT_EQ(titles("beacon"), std::vector<std::string>{"Harbour beacon"});
  EXPECT_EQ(titles("lantern").size(), 6u);  // its text still says "lanterns"
  EXPECT_EQ(titles("recipe"), std::vector<std::string>{});
  EXPECT_EQ(titles("rye"), std::vector<std::string>{"Rye bread"});

  RawDatabase raw(databaseFile());
  EXPECT_EQ(raw.scalar("SELECT count(*) || '/' || count(DISTINCT item_id) FROM item_search"),
            "9/9");
  EXPECT_EQ(raw.scalar("PRAGMA user_version"), "3");
  // The earlier build's search and status statements.
  EXPECT_EQ(raw.query("SELECT i.title FROM items i WHERE i.id IN (SELECT item_id FROM "
                      "item_search WHERE item_search MATCH '\"beacon\"*')"),
            std::vector<std::string>{"Harbour beacon"});
  EXPECT_EQ(raw.query("SELECT state,COUNT(*) FROM inbox GROUP BY state ORDER BY state"),
            (std::vector<std::string>{"done|5", "failed|1", "processing|1", "queued|1"}));
  // And its write: an old-style search row for a new item is found by the
  // next edit here.
  raw.exec("DELETE FROM item_search WHERE item_id=(SELECT id FROM items WHERE title='Blue Sky')");
  raw.exec(
      "INSERT INTO item_search(item_id,content) SELECT id,'Blue Sky cobalt' FROM items "
      "WHERE title='Blue Sky'");
  EXPECT_EQ(titles("cobalt"), std::vector<std::string>{"Blue Sky"});
  CollectionEdits(*store).updateMetadata(idOf("Blue Sky"), "Blue Sea", {}, "");
  EXPECT_EQ(titles("cobalt"), std::vector<std::string>{});
  EXPECT_EQ(titles("sea"), std::vector<std::string>{"Blue Sea"});
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM item_search"), "9");
  // A row out of place is found through the index on the rows' item ids,
  // which the opening made since rows sat out of place, not by reading
  // every row.
  const std::vector<std::string> plan =
      raw.query(std::string("EXPLAIN QUERY PLAN ") + statements::kSearchRowidsOfItem);
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_NE(plan.front().find("USING COVERING INDEX item_search_item"), std::string::npos)
      << plan.front();
}

TEST_F(OlderLibraryTest, InboxRowsKeepTheirStatesReceiptsAndClaimOrder) {
  const QueueStatus status = CaptureInbox(*store).queueStatus();
  EXPECT_EQ(status.delivered, 5);
  EXPECT_EQ(status.queued, 1);
  EXPECT_EQ(status.processing, 1);
  EXPECT_EQ(status.failed, 1);
  ASSERT_TRUE(status.lastReceived);
  EXPECT_DOUBLE_EQ(*status.lastReceived, 1797435378.365539);
  EXPECT_EQ(CaptureInbox(*store).receipt("req-3"), "done");
  EXPECT_EQ(CaptureInbox(*store).receiptResult("req-3"), "{\"duplicate\":false,\"partial\":false}");
  EXPECT_EQ(CaptureInbox(*store).receipt("req-failed"), "failed");

  // Now only the queued row is due. Five minutes on, the rows left in
  // processing count as lost: the one claimed here and the old one, oldest
  // change first; the failed row's back-off has passed too.
  std::vector<std::string> claimed;
  while (auto entry = CaptureInbox(*store).claimNext()) claimed.push_back(entry->requestID);
  clock.time = 1700000500;
  while (auto entry = CaptureInbox(*store).claimNext()) claimed.push_back(entry->requestID);
  EXPECT_EQ(claimed,
            (std::vector<std::string>{"req-queued", "req-queued", "req-processing", "req-failed"}));
}

// The rows that the earlier build left past its items' rowids move home a
// batch at a time; afterwards searches meet their rows by rowid, and find
// exactly what they found before.
TEST_F(OlderLibraryTest, SearchRowsMoveHomeABatchAtATime) {
  RawDatabase raw(databaseFile());
  const std::string items = raw.scalar("SELECT count(*) FROM items");
  ASSERT_NE(raw.scalar("SELECT count(*) FROM items i JOIN item_search s ON s.rowid=i.rowid AND "
                       "s.item_id=i.id"),
            items);
  std::vector<std::vector<std::string>> before;
  for (const char* words : {"harbour", "lantern note", "blue", "sky", "nothing-like-this"}) {
    before.push_back(titles(words));
  }
  {
    auto session = store->lock();
    ASSERT_FALSE(SearchIndex(session).rowsAtItemRowids());
  }
  int batches = 0;
  for (;; ++batches) {
    auto session = store->lock();
    if (SearchIndex(session).placeMisplacedRows(2) == 0) break;
    ASSERT_LT(batches, 1000);
  }
  EXPECT_GE(batches, 1);
  {
    auto session = store->lock();
    EXPECT_TRUE(SearchIndex(session).rowsAtItemRowids());
  }
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM items i JOIN item_search s ON s.rowid=i.rowid AND "
                       "s.item_id=i.id"),
            items);
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM item_search"), items);
  std::size_t i = 0;
  for (const char* words : {"harbour", "lantern note", "blue", "sky", "nothing-like-this"}) {
    EXPECT_EQ(titles(words), before[i++]) << words;
  }
}

// Edits in an order where an item whose row was moved aside comes home to a
// rowid that another item's row holds: that row moves on instead of failing
// the edit.
TEST_F(OlderLibraryTest, EveryItemTakesAnEditWhateverItsRowsPlace) {
  const std::vector<std::string> order = {"Harbour lantern note 5",
                                          "Harbour lantern note 4",
                                          "Harbour lantern note 3",
                                          "Harbour lantern note 2",
                                          "Harbour lantern note 1",
                                          "red square",
                                          "notes about lanterns",
                                          "recipe",
                                          "Blue Sky"};
  for (std::size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(order[i]);
    const std::string id = idOf(order[i]);
    ASSERT_FALSE(id.empty());
    EXPECT_NO_THROW(
        CollectionEdits(*store).updateMetadata(id, "Edited" + std::to_string(i), {"kept"}, ""));
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(titles("Edited" + std::to_string(i)),
              std::vector<std::string>{"Edited" + std::to_string(i)});
  }
  EXPECT_EQ(titles("lantern").size(), 5u);  // the five notes, by their texts
  RawDatabase raw(databaseFile());
  EXPECT_EQ(raw.scalar("SELECT count(*) || '/' || count(DISTINCT item_id) FROM item_search"),
            "9/9");
}
