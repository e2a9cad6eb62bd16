// Repair among the snapshots, through the real command and the core type:
// rows of items an older build deleted are swept with their files and
// texts, lost files are named, unreferenced files are reported and removed
// once old enough; usage counts the snapshot files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "database/ItemTextTable.h"
#include "library/SnapshotStore.h"
#include "maintenance/SnapshotRepairs.h"
#include "maintenance/StorageUsage.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

class SnapshotRepairsTest : public ::testing::Test {
 protected:
  // Stores a bare item for snapshots to belong to and returns the id they are added under.
  std::string add(const std::string& key) {
    LibraryItem item = sampleItem(key);
    store.persist(item, true);
    return item.id;
  }
  // As an older build deletes an item: its row and search row only.
  void deleteAsOlderBuild(const std::string& id) {
    // This goes past the store, so the item's snapshots, their files and their texts stay behind
    // for repair to find.
    RawDatabase(library.databaseFile())
        .exec("DELETE FROM item_search WHERE item_id='" + id + "'; DELETE FROM items WHERE id='" +
              id + "'");
  }
  // The error stream is joined to the output, so messages printed there reach the checks too.
  std::string stowlet(const std::string& arguments) {
    return runCommand("STOWLET_LIBRARY_PATH='" + library.root().string() + "' " +
                      builtExecutable("cli/stowlet").string() + " " + arguments + " 2>&1");
  }

  // The order matters: the reference needs the library, and the snapshot store needs the
  // reference.
  LibraryFixture library;
  LibraryStore& store = library.store();
  SnapshotStore snapshots{store};
};

}  // namespace

TEST_F(SnapshotRepairsTest, FindsLostFilesItemlessRowsAndUnreferencedFiles) {
  const std::string kept = add("a");
  const std::string deleted = add("b");
  // The living item gets two snapshots, so that the loss of one file can be told from the state of
  // the other.
  const SnapshotRecord lost = snapshots.add(kept, "<p>lost</p>", SnapshotInput{});
  const SnapshotRecord whole = snapshots.add(kept, "<p>whole</p>", SnapshotInput{});
  // The last field gives the snapshot a searchable text, so the sweep has something to clear in
  // the text table as well.
  const SnapshotRecord itemless = snapshots.add(
      deleted, "<p>gone</p>", SnapshotInput{kSnapshotFromBrowser, "text/html", {}, "words"});
  fs::remove(snapshots.location(lost));
  deleteAsOlderBuild(deleted);
  const fs::path stray = library.root() / "snapshots" / kept / "stray.html";
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // scan.
  std::ofstream(stray) << "left by a killed writer";
  const fs::path young = library.root() / "snapshots" / kept / "young.html";
  std::ofstream(young) << "being recorded";

  // The files changed just now: seen from two hours on, both are old enough.
  library.clock.time = static_cast<double>(::time(nullptr)) + 7200;
  SnapshotRepairs repairs(store);
  SnapshotScan scan = repairs.scan();
  EXPECT_EQ(scan.missingFiles, (std::vector<SnapshotRecord>{lost}));
  EXPECT_EQ(scan.itemless, (std::vector<SnapshotRecord>{itemless}));
  // The file of the deleted item's snapshot is not among these two. Its row still names it, so it
  // is reported as itemless instead.
  EXPECT_EQ(scan.unreferenced.size(), 2u);

  // One snapshot is swept, and the checks below show that its file and its text go with it.
  EXPECT_EQ(repairs.sweepItemless(), 1);
  EXPECT_FALSE(fs::exists(snapshots.location(itemless)));
  {
    auto session = store.lock();
    EXPECT_TRUE(ItemTextTable(session).forItem(deleted).empty());
  }
  // With the clock back at the present, the same two files are young. They move to the other list,
  // and the removal leaves them in place.
  library.clock.time = static_cast<double>(::time(nullptr));
  scan = repairs.scan();
  EXPECT_TRUE(scan.itemless.empty());
  EXPECT_TRUE(scan.unreferenced.empty());
  EXPECT_EQ(scan.recentUnreferenced.size(), 2u);
  EXPECT_TRUE(repairs.removeUnreferenced().unreferenced.empty());
  EXPECT_TRUE(fs::exists(stray));

  // Two hours on they are old enough again, and now the removal takes both. The whole snapshot has
  // aged just as much and stays because its row names it.
  library.clock.time = static_cast<double>(::time(nullptr)) + 7200;
  const SnapshotScan removed = repairs.removeUnreferenced();
  EXPECT_EQ(removed.unreferenced.size(), 2u);
  EXPECT_FALSE(fs::exists(stray));
  EXPECT_TRUE(fs::exists(snapshots.location(whole)));
  EXPECT_EQ(snapshots.list(kept).size(), 2u);  // the lost one stays named
}

TEST_F(SnapshotRepairsTest, TheCommandsReportAndUsageCountsSnapshots) {
  const std::string kept = add("a");
  const std::string deleted = add("b");
  const SnapshotRecord lost = snapshots.add(kept, "<p>lost</p>", SnapshotInput{});
  // Long enough to give the usage check below a known least size.
  snapshots.add(kept, std::string(10000, 'x'), SnapshotInput{});
  snapshots.add(deleted, "<p>gone</p>", SnapshotInput{});
  fs::remove(snapshots.location(lost));
  deleteAsOlderBuild(deleted);

  // The first run sweeps the snapshot of the deleted item, so the second has nothing of the kind
  // to tell.
  const std::string repaired = stowlet("repair");
  EXPECT_NE(repaired.find("Removed 1 snapshot of items that no longer exist."), std::string::npos)
      << repaired;
  // A lost file is reported by name, so the reader can see which snapshot it was.
  EXPECT_NE(repaired.find("1 snapshot lost their file: " + lost.file), std::string::npos)
      << repaired;
  EXPECT_EQ(stowlet("repair").find("no longer exist"), std::string::npos);

  const StorageUsage usage = storageUsage(store.paths());
  // Of the three snapshots, one lost its file above and one was swept by the repair, so the long
  // page is the one counted. Before the repair the swept one's file would still have been there.
  EXPECT_EQ(usage.snapshotCount, 1);
  EXPECT_GE(usage.snapshots, 10000);
  // The command measures the same folder in a process of its own, so its numbers must equal those
  // measured here.
  const nlohmann::json reported = nlohmann::json::parse(stowlet("usage --json"));
  EXPECT_EQ(reported["snapshotCount"], 1);
  EXPECT_EQ(reported["snapshots"], usage.snapshots);
  EXPECT_EQ(reported["total"], usage.total());
  EXPECT_NE(stowlet("usage").find("Page snapshots: "), std::string::npos);
}
