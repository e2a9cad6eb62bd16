// The older-build fixture grown by bench/grow-older-library: nearly every
// search row sits past its item's rowid, as an earlier build that edited
// one item in nine leaves them. Its rows move home in bounded batches while
// items are saved and edited meanwhile, the "rows misplaced" check turns
// false for good, and every search finds what the item ids say it should.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "database/SearchIndex.h"
#include "library/LibraryListing.h"
#include "library/ListingSQL.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"

using namespace stowlet;
using namespace stowlet::test;
namespace fs = std::filesystem;

namespace {

constexpr int kItems = 900;
constexpr const char* kRowsAtHome =
    "SELECT count(*) FROM items i JOIN item_search s ON s.rowid=i.rowid AND s.item_id=i.id";

class GrownOlderLibraryTest : public ::testing::Test {
 protected:
  GrownOlderLibraryTest() {
    const fs::path script = fs::path(STOWLET_FIXTURE_DIR) / "../../bench/grow-older-library";
    const std::string command =
        script.string() + " " + library().string() + " " + std::to_string(kItems) + " >/dev/null";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
  }

  fs::path library() const { return dir / "library"; }
  fs::path databaseFile() const { return library() / "library.sqlite"; }

  // Titles of a search's matches, by title, through the listing.
  std::vector<std::string> found(LibraryStore& store, const std::string& words) {
    LibraryQuery query;
    query.search = words;
    query.sort = LibrarySort::title;
    std::vector<std::string> titles;
    for (const SharedItem& item : LibraryListing(store).items(query)) titles.push_back(item->title);
    return titles;
  }

  // The same by item id, whatever rowids the rows sit at.
  std::vector<std::string> expected(const std::string& prefix) {
    return RawDatabase(databaseFile())
        .query(
            "SELECT title FROM items WHERE id IN (SELECT item_id FROM item_search WHERE "
            "item_search MATCH '" +
            prefix + "*') ORDER BY title COLLATE NOCASE,id");
  }

  TempDir dir;
};

}  // namespace

TEST_F(GrownOlderLibraryTest, TheGrownLibraryIsLaidOutAsAnOlderBuildLeavesIt) {
  RawDatabase raw(databaseFile());
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM items"), std::to_string(kItems));
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM item_search"), std::to_string(kItems));
  EXPECT_EQ(raw.scalar("SELECT count(DISTINCT id) FROM items"), std::to_string(kItems));
  // Only the fixture's own three rows sit at their items' rowids.
  EXPECT_EQ(raw.scalar(kRowsAtHome), "3");
  EXPECT_EQ(raw.scalar("SELECT max(rowid) FROM item_search"), "1000");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_schema WHERE name='items_title'"), "0");
  EXPECT_EQ(raw.scalar("PRAGMA user_version"), "3");
  EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM memberships"), std::to_string(kItems / 9 * 4));
}

TEST_F(GrownOlderLibraryTest, RowsMoveHomeWhileItemsAreSavedAndEdited) {
  LibraryStore store(library());
  const std::vector<std::string> prefixes = {"ri", "k", "lantern", "harbour", "zemi"};
  std::vector<std::vector<std::string>> before;
  for (const std::string& prefix : prefixes) {
    before.push_back(found(store, prefix));
    EXPECT_EQ(before.back(), expected(prefix)) << prefix;
  }
  {
    auto session = store.lock();
    ASSERT_FALSE(SearchIndex(session).rowsAtItemRowids());
  }
  RawDatabase raw(databaseFile());
  int batches = 0;
  std::size_t edits = 0;
  for (;; ++batches) {
    ASSERT_LT(batches, 1000);
    // A save and an edit of a row still out of place between batches, as
    // captures and the board do while the processor heals.
    const std::string id = raw.scalar(
        "SELECT i.id FROM items i JOIN item_search s ON s.item_id=i.id WHERE s.rowid<>i.rowid "
        "ORDER BY i.rowid DESC LIMIT 1");
    if (!id.empty()) {
      std::optional<LibraryItem> item = store.item(id);
      ASSERT_TRUE(item);
      item->title += " riverside";
      ASSERT_TRUE(store.persist(*item, false));
      ++edits;
    }
    ASSERT_TRUE(store.persist(sampleItem("url:new-" + std::to_string(batches),
                                         "new ribbon " + std::to_string(batches), 2e9 + batches),
                              true));
    auto session = store.lock();
    if (SearchIndex(session).placeMisplacedRows(10) == 0) break;
  }
  EXPECT_GE(batches, 5);
  EXPECT_GE(edits, 5u);
  {
    auto session = store.lock();
    EXPECT_TRUE(SearchIndex(session).rowsAtItemRowids());
  }
  const std::string items = raw.scalar("SELECT count(*) FROM items");
  EXPECT_EQ(items, std::to_string(kItems + batches + 1));
  EXPECT_EQ(raw.scalar(kRowsAtHome), items);
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM item_search"), items);
  for (const std::string& prefix : prefixes) {
    EXPECT_EQ(found(store, prefix), expected(prefix)) << prefix;
  }
  EXPECT_EQ(found(store, "riverside").size(), edits);
  // The search rows stay readable by the older build's statement.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM item_search WHERE item_search MATCH 'ribbon'"),
            std::to_string(batches + 1));
}

// Before the rows move home, a search's pages walk the sort's index and read
// each item's row by item id, through the index the opening made, instead of
// listing every match first; pages and whole listings find what the item ids
// say, in order.
TEST_F(GrownOlderLibraryTest, SearchesWalkByItemIDBeforeTheRowsAreHome) {
  LibraryStore store(library());
  {
    auto session = store.lock();
    ASSERT_FALSE(SearchIndex(session).rowsAtItemRowids());
    ASSERT_TRUE(SearchIndex(session).rowsFoundByItemID());
  }
  // Small bounds, so that a whole listing of a broad word walks in stretches.
  LibraryListing listing(store, 400, 100, 64);
  for (const std::string prefix : {"ri", "k", "zemi", "lantern"}) {
    LibraryQuery query;
    query.search = prefix;
    query.sort = LibrarySort::title;
    std::vector<std::string> paged;
    std::optional<std::string> cursor;
    do {
      const ListingPage page = listing.page(query, cursor, 25);
      for (const SharedItem& item : page.items) paged.push_back(item->title);
      cursor = page.next;
    } while (cursor);
    EXPECT_EQ(paged, expected(prefix)) << prefix;
    std::vector<std::string> whole;
    for (const SharedItem& item : listing.items(query)) whole.push_back(item->title);
    EXPECT_EQ(whole, expected(prefix)) << prefix;
  }
  // The walk reads no table whole but the sort's own index.
  LibraryQuery query;
  query.search = "ri";
  RawDatabase raw(databaseFile());
  for (const LibrarySort sort : {LibrarySort::newest, LibrarySort::title}) {
    query.sort = sort;
    const std::string sql = searchWalkStatement(query, std::nullopt, MatchKey::itemID)->sql;
    for (const std::string& line : raw.query("EXPLAIN QUERY PLAN " + sql)) {
      EXPECT_EQ(line.find("SCAN item_search_content"), std::string::npos) << line;
      // (Ties of one capture time may be sorted apart; the order is the index's.)
      EXPECT_EQ(line.find("USE TEMP B-TREE FOR ORDER BY"), std::string::npos) << line << "\n"
                                                                              << sql;
    }
  }
}

// An older build that deleted items left rows at rowids no item has, and
// rows at other items' rowids that no move out of the outer ranges reaches:
// the sweep after them finds those too, so that every row ends at home and
// the rowid plans find exactly the matches.
TEST_F(GrownOlderLibraryTest, RowsLeftByDeletionsMoveHomeToo) {
  {
    RawDatabase raw(databaseFile());
    // The older build's delete: the search row by item id, the memberships, the item.
    for (const char* rowid : {"100", "450", "451", "800"}) {
      const std::string id = raw.scalar(std::string("SELECT id FROM items WHERE rowid=") + rowid);
      raw.exec("DELETE FROM item_search WHERE item_id='" + id + "'");
      raw.exec("DELETE FROM memberships WHERE item_id='" + id + "'");
      raw.exec("DELETE FROM items WHERE id='" + id + "'");
    }
  }
  LibraryStore store(library());
  for (int batch = 0;; ++batch) {
    ASSERT_LT(batch, 1000);
    auto session = store.lock();
    if (SearchIndex(session).placeMisplacedRows(10) == 0) break;
  }
  RawDatabase raw(databaseFile());
  const std::string items = raw.scalar("SELECT count(*) FROM items");
  EXPECT_EQ(items, std::to_string(kItems - 4));
  EXPECT_EQ(raw.scalar(kRowsAtHome), items);
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM item_search"), items);
  {
    auto session = store.lock();
    EXPECT_TRUE(SearchIndex(session).rowsAtItemRowids());
  }
  for (const std::string prefix : {"ri", "k", "zemi", "lantern"}) {
    EXPECT_EQ(found(store, prefix), expected(prefix)) << prefix;
  }
  // The sweep went through once; a later opening does not start it again.
  EXPECT_EQ(raw.scalar("SELECT next FROM search_row_sweep"), "-1");
  auto session = store.lock();
  EXPECT_EQ(SearchIndex(session).placeMisplacedRows(10), 0u);
}
