// Snapshots travel with an export: their files at their library paths and
// their rows and texts under the manifest's additive "snapshots" key. An
// export without snapshots is written as before; one with snapshots still
// imports where the key is not read; a damaged entry costs only itself.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/PosixFile.h"
#include "library/CollectionEdits.h"
#include "library/LibraryListing.h"
#include "library/SnapshotStore.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"
#include "support/TempDir.h"
#include "transfer/ExportImport.h"
#include "transfer/LibraryExport.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// Provides a source library with one item and two snapshots, an empty target library, and a place
// for the export between them.
class SnapshotTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LibraryItem item = sampleItem("url:a", "Harbour");
    ASSERT_TRUE(source.store().persist(item, true));
    id = item.id;
    SnapshotStore snapshots(source.store());
    // The words lighthouse and breakwater occur in the snapshot texts and not in the title, so
    // finding them in the target shows that the texts travelled and are searchable.
    first = snapshots.add(id, "<p>first</p>",
                          SnapshotInput{kSnapshotFromBrowser, "text/html", 100.5, "lighthouse"});
    second = snapshots.add(id, "<p>second</p>",
                           SnapshotInput{kSnapshotFetched, "text/html", 200.25, "breakwater"});
    // Left uncreated, since an export refuses an existing folder.
    exported = exports.path() / "export";
  }

  std::vector<SharedItem> found(LibraryStore& store, const std::string& words) {
    LibraryQuery query;
    query.search = words;
    return LibraryListing(store).items(query);
  }

  LibraryFixture source;
  LibraryFixture target;
  TempDir exports;
  fs::path exported;
  std::string id;
  SnapshotRecord first, second;
};

}  // namespace

// Follows both snapshots from source to target and compares their times, sources, sizes, files and
// texts.
TEST_F(SnapshotTransferTest, ExportAndImportCarryFilesTimesSourcesAndTexts) {
  // Today's item code rewrites the record before the export, as an edit does.
  CollectionEdits(source.store()).updateMetadata(id, std::string("Harbour, edited"), std::nullopt);
  LibraryExport(source.store()).exportTo(exported);
  EXPECT_EQ(readFile(exported / first.file), "<p>first</p>");

  const ImportResult result = ExportImport(target.store()).importExport(exported);
  EXPECT_EQ(result.imported, 1);
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(result.failures.empty()) << result.failures.front();
  const std::vector<SharedItem> items = found(target.store(), "breakwater");
  ASSERT_EQ(items.size(), 1u);
  SnapshotStore snapshots(target.store());
  // The item's id is taken from the search in the target and not assumed to equal the source's.
  // The list runs from the earlier snapshot, 100.5, to the later one, 200.25.
  const std::vector<SnapshotRecord> kept = snapshots.list(items.front()->id);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].taken, 100.5);
  EXPECT_EQ(kept[0].source, "browser");
  EXPECT_EQ(kept[1].source, "fetched");
  EXPECT_EQ(kept[1].bytes, second.bytes);
  EXPECT_EQ(readFile(snapshots.location(kept[0])), "<p>first</p>");
  EXPECT_EQ(snapshots.readableText(items.front()->id, kept[1].id), "breakwater");
  EXPECT_EQ(found(target.store(), "lighthouse").size(), 1u);
  // Nothing was left in staging/.
  EXPECT_TRUE(fs::is_empty(target.root() / "staging"));
}

TEST_F(SnapshotTransferTest, AnImporterThatKnowsOnlyTheEarlierKeysStillImportsTheExport) {
  LibraryExport(source.store()).exportTo(exported);
  const nlohmann::json manifest = nlohmann::json::parse(readFile(exported / "stowlet.json"));
  ASSERT_TRUE(manifest.contains("snapshots"));
  // What an earlier importer reads of it: the five keys it knows.
  nlohmann::json known;
  // Copying just these keys drops "snapshots", while the snapshot files stay in the export folder.
  // The import must neither report them nor attach them to the item.
  for (const char* key : {"format", "version", "exportedAt", "items", "collections"}) {
    known[key] = manifest[key];
  }
  writeFileAtomically(exported / "stowlet.json", known.dump());
  const ImportResult result = ExportImport(target.store()).importExport(exported);
  EXPECT_EQ(result.imported, 1);
  EXPECT_TRUE(result.failures.empty());
  ASSERT_EQ(found(target.store(), "Harbour").size(), 1u);
  EXPECT_TRUE(SnapshotStore(target.store()).list(found(target.store(), "Harbour")[0]->id).empty());
}

// With both snapshots removed the key must be absent altogether; an empty list would fail the
// check.
TEST_F(SnapshotTransferTest, AnExportWithoutSnapshotsHasNoSnapshotsKey) {
  SnapshotStore(source.store()).remove(first.id);
  SnapshotStore(source.store()).remove(second.id);
  LibraryExport(source.store()).exportTo(exported);
  EXPECT_FALSE(nlohmann::json::parse(readFile(exported / "stowlet.json")).contains("snapshots"));
}

TEST_F(SnapshotTransferTest, SnapshotsOfItemsAnOlderBuildDeletedStayOutOfTheExport) {
  // The SQL names only the item and its search row and bypasses the store, so the snapshots are
  // left without an owner. The export must pass over both their entries and their files.
  RawDatabase(source.databaseFile())
      .exec("DELETE FROM item_search WHERE item_id='" + id + "'; DELETE FROM items WHERE id='" +
            id + "'");
  LibraryExport(source.store()).exportTo(exported);
  EXPECT_FALSE(nlohmann::json::parse(readFile(exported / "stowlet.json")).contains("snapshots"));
  EXPECT_FALSE(fs::exists(exported / first.file));
}

// Breaks each of the two entries in a different way and expects two failures, one imported item
// and no snapshots.
TEST_F(SnapshotTransferTest, ADamagedOrUnsafeEntryFailsAloneAndTheItemStays) {
  LibraryExport(source.store()).exportTo(exported);
  nlohmann::json manifest = nlohmann::json::parse(readFile(exported / "stowlet.json"));
  // The path starts under originals/ but climbs out of the export folder, so checking its
  // beginning would not be enough.
  manifest["snapshots"][0]["file"] = "originals/../../../etc/passwd";
  manifest["snapshots"][1].erase("taken");
  writeFileAtomically(exported / "stowlet.json", manifest.dump());
  const ImportResult result = ExportImport(target.store()).importExport(exported);
  EXPECT_EQ(result.imported, 1);
  ASSERT_EQ(result.failures.size(), 2u);
  // The failures come in a different order from the entries: the missing time in entry 1 is
  // reported first, then the path in entry 0.
  EXPECT_NE(result.failures[0].find("snapshots[1].taken"), std::string::npos) << result.failures[0];
  EXPECT_NE(result.failures[1].find("Unsafe export path"), std::string::npos) << result.failures[1];
  EXPECT_TRUE(SnapshotStore(target.store()).list(found(target.store(), "Harbour")[0]->id).empty());
}
