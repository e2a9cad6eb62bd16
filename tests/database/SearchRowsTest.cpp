// Search rows sit at their item's rowid; rows that older builds wrote at any
// rowid are still found, replaced and removed, and never lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/SearchIndex.h"
#include "library/CollectionEdits.h"
#include "library/LibraryListing.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"

using namespace stowlet;
using namespace stowlet::test;

namespace {

class SearchRowsTest : public ::testing::Test {
 protected:
  LibraryItem add(const std::string& key, const std::string& title) {
    LibraryItem item = sampleItem(key, title);
    EXPECT_TRUE(store.persist(item, true));
    return item;
  }

  // Rewrites every search row the way an older build leaves them: the
  // item's row deleted by item id and inserted again at an automatic rowid.
  void rewriteTheOldWay(RawDatabase& raw, const std::string& id) {
    const std::string content =
        raw.scalar("SELECT content FROM item_search WHERE item_id='" + id + "'");
    raw.exec("DELETE FROM item_search WHERE item_id='" + id + "'");
    raw.exec("INSERT INTO item_search(item_id,content) VALUES('" + id + "','" + content + "')");
  }

  std::vector<std::string> found(const std::string& words) {
    std::vector<std::string> titles;
    LibraryQuery query;
    query.search = words;
    query.sort = LibrarySort::title;
    for (const SharedItem& item : LibraryListing(store).items(query)) titles.push_back(item->title);
    return titles;
  }

  std::string rowsOf(RawDatabase& raw, const std::string& id) {
    return raw.scalar("SELECT count(*) FROM item_search WHERE item_id='" + id + "'");
  }

  LibraryFixture library;
  LibraryStore& store = library.store();
  CollectionEdits edits{store};
};

}  // namespace

TEST_F(SearchRowsTest, NewRowsSitAtTheItemsRowid) {
  const LibraryItem first = add("url:a", "Amber lamp");
  const LibraryItem second = add("url:b", "Bronze lamp");
  edits.updateMetadata(first.id, "Amber lantern", {}, "");
  RawDatabase raw(library.databaseFile());
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM items i JOIN item_search s ON s.rowid=i.rowid AND "
                       "s.item_id=i.id"),
            "2");
  EXPECT_EQ(found("lantern"), std::vector<std::string>{"Amber lantern"});
  EXPECT_EQ(found("bronze"), std::vector<std::string>{"Bronze lamp"});
}

TEST_F(SearchRowsTest, RowsWrittenTheOldWayAreReplacedOnUpdate) {
  const LibraryItem first = add("url:a", "Amber lamp");
  const LibraryItem second = add("url:b", "Bronze lamp");
  RawDatabase raw(library.databaseFile());
  rewriteTheOldWay(raw, first.id);  // now at rowid 3, not 1
  ASSERT_EQ(raw.scalar("SELECT rowid FROM item_search WHERE item_id='" + first.id + "'"), "3");

  edits.updateMetadata(first.id, "Amber lantern", {}, "");
  EXPECT_EQ(rowsOf(raw, first.id), "1");
  EXPECT_EQ(raw.scalar("SELECT rowid FROM item_search WHERE item_id='" + first.id + "'"), "1");
  EXPECT_EQ(found("lantern"), std::vector<std::string>{"Amber lantern"});
  EXPECT_EQ(found("amber"), std::vector<std::string>{"Amber lantern"});
}

TEST_F(SearchRowsTest, AnotherItemsOldRowAtTheRowidIsKept) {
  const LibraryItem first = add("url:a", "Amber lamp");
  const LibraryItem second = add("url:b", "Bronze lamp");
  RawDatabase raw(library.databaseFile());
  // Rewritten the old way, the first item's row lands at rowid 3 (one past
  // the largest), where the next new item goes.
  rewriteTheOldWay(raw, first.id);
  ASSERT_EQ(raw.scalar("SELECT item_id FROM item_search WHERE rowid=3"), first.id);

  // The new item takes rowid 3 in items; the first item's row there moves
  // to minus its own item's rowid.
  const LibraryItem third = add("url:c", "Copper kettle");
  ASSERT_EQ(raw.scalar("SELECT rowid FROM items WHERE id='" + third.id + "'"), "3");
  EXPECT_EQ(raw.scalar("SELECT item_id FROM item_search WHERE rowid=3"), third.id);
  EXPECT_EQ(raw.scalar("SELECT item_id FROM item_search WHERE rowid=-1"), first.id);
  for (const LibraryItem& item : {first, second, third}) EXPECT_EQ(rowsOf(raw, item.id), "1");
  EXPECT_EQ(found("lamp"), (std::vector<std::string>{"Amber lamp", "Bronze lamp"}));
  EXPECT_EQ(found("kettle"), std::vector<std::string>{"Copper kettle"});

  // The moved row is still replaced, not doubled, at the first item's next write.
  edits.updateMetadata(first.id, "Amber bell", {}, "");
  EXPECT_EQ(rowsOf(raw, first.id), "1");
  EXPECT_EQ(raw.scalar("SELECT rowid FROM item_search WHERE item_id='" + first.id + "'"), "1");
  EXPECT_EQ(found("bell"), std::vector<std::string>{"Amber bell"});
  EXPECT_EQ(found("kettle"), std::vector<std::string>{"Copper kettle"});
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM item_search"), "3");
}

TEST_F(SearchRowsTest, PermanentDeleteRemovesRowsOfEitherKind) {
  const LibraryItem first = add("url:a", "Amber lamp");
  const LibraryItem second = add("url:b", "Bronze lamp");
  const LibraryItem third = add("url:c", "Copper lamp");
  RawDatabase raw(library.databaseFile());
  edits.setTrashed({first.id, second.id}, true);
  rewriteTheOldWay(raw, first.id);
  edits.permanentlyDelete({first.id, second.id});
  EXPECT_EQ(raw.query("SELECT item_id FROM item_search"), std::vector<std::string>{third.id});
}

// Rows out of place in every way an older build or a damaged library leaves
// them: past the items' rowids, moved below rowid 1 by a save, sitting on
// another item's rowid, a second row of one item, and a row of no item.
TEST_F(SearchRowsTest, MisplacedRowsMoveHomeAndStrayOnesGo) {
  std::vector<LibraryItem> all;
  for (const char* title : {"Amber lamp", "Bronze lamp", "Copper kettle", "Dune lamp", "Elm"}) {
    all.push_back(add(std::string("url:") + title, title));
  }
  RawDatabase raw(library.databaseFile());
  for (int i : {0, 1, 3}) rewriteTheOldWay(raw, all[i].id);  // rows at 6, 7, 8
  const LibraryItem late = add("url:late", "Fir lamp");      // takes rowid 6: a row moves below 1
  ASSERT_EQ(raw.scalar("SELECT item_id FROM item_search WHERE rowid=-1"), all[0].id);
  raw.exec("INSERT INTO item_search(rowid,item_id,content) VALUES(100,'" + all[4].id + "','Elm')");
  raw.exec("INSERT INTO item_search(rowid,item_id,content) VALUES(101,'GONE','Ghost lamp')");
  const std::vector<std::string> lamps = found("lamp");
  ASSERT_EQ(lamps.size(), 4u);

  std::size_t handled = 0;
  for (std::size_t batch = 0; (batch = [&] {
                                auto session = store.lock();
                                return SearchIndex(session).placeMisplacedRows(1);
                              }()) > 0;) {
    handled += batch;
    ASSERT_LT(handled, 50u);
  }
  EXPECT_GE(handled, 4u);
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM items i JOIN item_search s ON s.rowid=i.rowid AND "
                       "s.item_id=i.id"),
            "6");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM item_search"), "6");
  EXPECT_EQ(found("lamp"), lamps);
  EXPECT_EQ(found("ghost"), std::vector<std::string>{});
  {
    auto session = store.lock();
    EXPECT_TRUE(SearchIndex(session).rowsAtItemRowids());
  }
  // An edit now finds its row by rowid.
  edits.updateMetadata(all[1].id, "Bronze bell", {}, "");
  EXPECT_EQ(raw.scalar("SELECT rowid FROM item_search WHERE item_id='" + all[1].id + "'"),
            raw.scalar("SELECT rowid FROM items WHERE id='" + all[1].id + "'"));
  EXPECT_EQ(found("bell"), std::vector<std::string>{"Bronze bell"});
}
