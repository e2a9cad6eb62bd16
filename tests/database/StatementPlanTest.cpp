// Every statement on the capture, claim, status and write paths must find its
// rows through an index: a scan grows with the library and the inbox.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/CaptureInbox.h"
#include "database/StoreStatements.h"
#include "items/LibraryQuery.h"
#include "library/CollectionEdits.h"
#include "library/ListingSQL.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"

using namespace stowlet;
using namespace stowlet::test;

namespace {

// The plan lines that read a whole table: a scan of items, the inbox or
// memberships, or a full-text scan (a MATCH or rowid lookup has a different
// index number and argument after "INDEX 0:").
std::vector<std::string> fullScans(RawDatabase& raw, const std::string& sql) {
  std::vector<std::string> scans;
  for (const std::string& line : raw.query("EXPLAIN QUERY PLAN " + sql)) {
    const std::string detail = line.substr(line.rfind('|') + 1);
    const bool tableScan = detail.starts_with("SCAN items") || detail.starts_with("SCAN inbox") ||
                           detail.starts_with("SCAN memberships") ||
                           detail.starts_with("SCAN item_search_content");
    const bool searchScan =
        detail.starts_with("SCAN item_search") && detail.ends_with("VIRTUAL TABLE INDEX 0:");
    if (tableScan || searchScan) scans.push_back(detail);
  }
  return scans;
}

class StatementPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A few rows of each kind, so the plans are those of a used library.
    const auto trips = CollectionEdits(library.store()).createCollection("Trips");
    for (int i = 0; i < 20; ++i) {
      LibraryItem item = sampleItem("url:" + std::to_string(i), "Item " + std::to_string(i), i);
      item.collectionIDs = {trips.id};
      ASSERT_TRUE(library.store().persist(item, true));
      CaptureInbox(library.store()).enqueue(webCapture("request-" + std::to_string(i)));
    }
  }

  LibraryFixture library;
};

}  // namespace

TEST_F(StatementPlanTest, CaptureClaimStatusAndWriteStatementsUseIndexes) {
  using namespace stowlet::statements;
  RawDatabase raw(library.databaseFile());
  for (const char* sql : {kEnqueue,
                          kClaim,
                          kMarkProcessing,
                          kRetireUnreadable,
                          kFinish,
                          kRetryFailed,
                          kFailures,
                          kDueCount,
                          kReceipt,
                          kReceiptResult,
                          kItemByKey,
                          kItemByID,
                          kItemRowid,
                          kInsertItem,
                          kUpdateItem,
                          kDeleteSearchRow,
                          kSearchRowAt,
                          kDeleteSearchRowAt,
                          kInsertSearchRowAt,
                          kInsertSearchRow,
                          kDeleteMemberships,
                          kInsertMembership,
                          kWarmTrashIndex,
                          kWarmMemberships,
                          kRecentFailures,
                          kProcessingAddresses}) {
    EXPECT_EQ(fullScans(raw, sql), std::vector<std::string>{}) << sql;
  }
}

// The status counts every receipt, so one whole pass cannot be avoided; it is
// the bare COUNT(*), which SQLite sums from the page headers of the narrowest
// index, and every other count is a range of the state index.
TEST_F(StatementPlanTest, StatusReadsOneIndexWholeOnlyForItsBareCount) {
  RawDatabase raw(library.databaseFile());
  const auto scans = fullScans(raw, stowlet::statements::kStatus);
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_TRUE(scans.front().starts_with("SCAN inbox USING COVERING INDEX")) << scans.front();
  int searches = 0;
  for (const std::string& line :
       raw.query(std::string("EXPLAIN QUERY PLAN ") + stowlet::statements::kStatus)) {
    if (line.find("SEARCH inbox USING COVERING INDEX") != std::string::npos) ++searches;
  }
  EXPECT_EQ(searches, 6);
}

// The collections' counts read the memberships' collection index whole (it
// is what they count) and reach items only through the trash's index.
TEST_F(StatementPlanTest, CollectionCountsReadTheMembershipIndexAndTheTrashOnly) {
  RawDatabase raw(library.databaseFile());
  const auto scans = fullScans(raw, stowlet::statements::kCollectionCounts);
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans.front(), "SCAN memberships USING COVERING INDEX memberships_collection");
  bool trashIndex = false;
  for (const std::string& line :
       raw.query(std::string("EXPLAIN QUERY PLAN ") + stowlet::statements::kCollectionCounts)) {
    EXPECT_EQ(line.find("SCAN items "), std::string::npos) << line;
    if (line.find("items_trashed") != std::string::npos) trashIndex = true;
  }
  EXPECT_TRUE(trashIndex);
}

TEST_F(StatementPlanTest, ScansAreRecognised) {
  RawDatabase raw(library.databaseFile());
  // The statements this library used before its indexes: each reads everything.
  EXPECT_EQ(fullScans(raw, "DELETE FROM item_search WHERE item_id='x'"),
            std::vector<std::string>{"SCAN item_search VIRTUAL TABLE INDEX 0:"});
  EXPECT_EQ(fullScans(raw, "SELECT state,COUNT(*) FROM inbox NOT INDEXED GROUP BY state").size(),
            1u);
  EXPECT_EQ(fullScans(raw, "SELECT id FROM items WHERE json LIKE '%x%'").size(), 1u);
  EXPECT_EQ(fullScans(raw, "SELECT item_id FROM memberships WHERE collection_id||''='x'").size(),
            1u);
}

TEST_F(StatementPlanTest, OpeningAddsTheIndexesOnce) {
  RawDatabase raw(library.databaseFile());
  const auto names = raw.query(
      "SELECT name FROM sqlite_schema WHERE type='index' AND name IN "
      "('inbox_due','inbox_updated','items_title','items_source','items_favourites',"
      "'items_trashed') ORDER BY name");
  EXPECT_EQ(names, (std::vector<std::string>{"inbox_due", "inbox_updated", "items_favourites",
                                             "items_source", "items_title", "items_trashed"}));
  EXPECT_EQ(raw.scalar("PRAGMA user_version"), "3");
  // A library whose indexes went missing gets them back at its next opening.
  raw.exec("DROP INDEX inbox_due");
  library.openAgain();
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_schema WHERE name='inbox_due'"), "1");
}

// A listing of every item in a sort order reads its index in that order: a
// whole sort in a temporary tree would read the whole library for a page.
// Any index added to items can change this choice, for every build that
// opens the file.
TEST_F(StatementPlanTest, ListingsOfEverySortWalkTheirIndex) {
  RawDatabase raw(library.databaseFile());
  for (const LibrarySort sort :
       {LibrarySort::newest, LibrarySort::oldest, LibrarySort::title, LibrarySort::source}) {
    for (const LibraryFilter filter : {LibraryFilter::board, LibraryFilter::all,
                                       LibraryFilter::favourites, LibraryFilter::trash}) {
      LibraryQuery query;
      query.sort = sort;
      query.filter = filter;
      const std::string sql = listingStatement(query).sql;
      for (const std::string& line : raw.query("EXPLAIN QUERY PLAN " + sql + " LIMIT 200")) {
        EXPECT_EQ(line.find("USE TEMP B-TREE FOR ORDER BY"), std::string::npos) << sql;
      }
      // A search's page walks the same index: testing each item's search row
      // (read at its rowid), or looking each item up in the match set.
      query.search = "lamp";
      for (const std::string& walk :
           {searchWalkStatement(query, std::nullopt)->sql,
            pageStatement(query, std::nullopt, 201, MatchUse::lookup, MatchKey::rowid).sql}) {
        for (const std::string& line : raw.query("EXPLAIN QUERY PLAN " + walk)) {
          EXPECT_EQ(line.find("USE TEMP B-TREE FOR ORDER BY"), std::string::npos) << walk;
          EXPECT_FALSE(line.ends_with("VIRTUAL TABLE INDEX 0: LEFT-JOIN")) << walk;
        }
      }
    }
  }
}
