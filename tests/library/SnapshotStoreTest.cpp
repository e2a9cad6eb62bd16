// Snapshots of items as files under snapshots/ with their rows and readable
// text: kept through edits that rewrite the item's record (as any build's
// item code does), gone with the item, and empty where a library opened
// read-only lacks the tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "database/ItemTextTable.h"
#include "database/SQLiteDatabase.h"
#include "library/CollectionEdits.h"
#include "library/SnapshotStore.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"
#include "support/StowletError.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// Members are built in the order declared: the store reference needs the library, and the snapshot
// store needs the store. Moving library below them would use it before it exists.
class SnapshotStoreTest : public ::testing::Test {
 protected:
  std::string add(const std::string& key) {
    LibraryItem item = sampleItem(key);
    store.persist(item, true);
    return item.id;
  }

  LibraryFixture library;
  LibraryStore& store = library.store();
  SnapshotStore snapshots{store};
};

}  // namespace

TEST_F(SnapshotStoreTest, KeepsFilesRowsAndTextAndListsThemOldestFirst) {
  const std::string id = add("a");
  // The later snapshot is added first, so the list can only come out right if it is sorted by the
  // time taken (1000.25 before 2000.5) and not by insertion.
  SnapshotInput later{kSnapshotFetched, "text/html", 2000.5, "second reading"};
  SnapshotInput earlier{kSnapshotFromBrowser, "text/html", 1000.25, "first reading"};
  const SnapshotRecord second = snapshots.add(id, "<p>two</p>", later);
  const SnapshotRecord first = snapshots.add(id, "<p>one</p>", earlier);

  EXPECT_EQ(snapshots.list(id), (std::vector<SnapshotRecord>{first, second}));
  // Size of the page as stored: 3 for the opening tag, 3 for "one" and 4 for the closing tag.
  EXPECT_EQ(first.bytes, 10);
  EXPECT_EQ(first.source, "browser");
  EXPECT_EQ(second.source, "fetched");
  EXPECT_TRUE(first.file.starts_with("snapshots/" + id + "/"));
  EXPECT_EQ(readFile(snapshots.location(first)), "<p>one</p>");
  // The mask drops the set-id and sticky bits. What remains must be exactly read and write for the
  // owner, with nothing for group or others.
  EXPECT_EQ(fs::status(snapshots.location(first)).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(snapshots.readableText(id, second.id), "second reading");

  EXPECT_TRUE(snapshots.remove(first.id));
  // Removing a snapshot twice is not an error; the second call reports false.
  EXPECT_FALSE(snapshots.remove(first.id));
  // The record is a copy held by the test, so its location can still be worked out after the row
  // is gone.
  EXPECT_FALSE(fs::exists(snapshots.location(first)));
  EXPECT_EQ(snapshots.list(id), (std::vector<SnapshotRecord>{second}));
  // A removed snapshot reads as empty text and does not throw.
  EXPECT_EQ(snapshots.readableText(id, first.id), "");
}

TEST_F(SnapshotStoreTest, MovesAFinishedFileInPlace) {
  const std::string id = add("a");
  const fs::path staged = library.root() / "staging" / "finished";
  // The temporary stream closes at the end of this statement, so all the bytes are in the file
  // before it is moved.
  std::ofstream(staged) << "<html>whole</html>";
  const SnapshotRecord kept = snapshots.addFile(id, staged, SnapshotInput{});
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(readFile(snapshots.location(kept)), "<html>whole</html>");
  EXPECT_EQ(kept.bytes, 18);
  // The input gave no time, so the library's clock supplies it.
  EXPECT_EQ(kept.taken, library.clock.time);
}

TEST_F(SnapshotStoreTest, RefusesWhatItCannotKeepAndLeavesNoFile) {
  const std::string id = add("a");
  struct Case {
    std::string item, source, type;
  };
  // Each case is wrong in one respect only: an unknown item, an unknown source, then a type that
  // is not accepted.
  for (const Case& bad : {Case{"NOPE", "browser", "text/html"}, Case{id, "camera", "text/html"},
                          Case{id, "browser", "image/png"}}) {
    EXPECT_THROW(snapshots.add(bad.item, "x", SnapshotInput{bad.source, bad.type, {}, ""}),
                 StowletError)
        << bad.item << " " << bad.source << " " << bad.type;
  }
  // The order matters: is_empty throws on a missing path, so the check for the folder has to come
  // first.
  EXPECT_TRUE(!fs::exists(library.root() / "snapshots") ||
              fs::is_empty(library.root() / "snapshots" / id));
}

TEST_F(SnapshotStoreTest, AnEditThatRewritesTheRecordKeepsTheSnapshots) {
  const std::string id = add("a");
  const SnapshotRecord kept = snapshots.add(id, "<p>page</p>", SnapshotInput{});
  // Today's item code, as any build's: the record read and written whole.
  CollectionEdits(store).updateMetadata(id, std::string("New title"), std::string("notes"));
  // An older build writes the record it decoded, knowing no other key.
  RawDatabase raw(library.databaseFile());
  // Raw SQL goes past the store, so nothing in the item code gets a chance to carry the snapshots
  // over.
  raw.exec("UPDATE items SET json=json_set(json,'$.title','Older') WHERE id='" + id + "'");
  EXPECT_EQ(snapshots.list(id), (std::vector<SnapshotRecord>{kept}));
  EXPECT_TRUE(fs::exists(snapshots.location(kept)));
}

TEST_F(SnapshotStoreTest, DeletingTheItemRemovesItsSnapshotsTextsAndFiles) {
  const std::string id = add("a");
  const std::string other = add("b");
  const SnapshotRecord gone = snapshots.add(
      id, "<p>page</p>", SnapshotInput{kSnapshotFromBrowser, "text/html", {}, "words"});
  // A second item's snapshot shows that the deletion is confined to the first. It has no readable
  // text, which is why the count of item_texts below can be zero.
  const SnapshotRecord stays = snapshots.add(other, "<p>other</p>", SnapshotInput{});
  CollectionEdits edits(store);
  edits.setTrashed({id}, true);
  edits.permanentlyDelete({id});

  EXPECT_TRUE(snapshots.list(id).empty());
  EXPECT_FALSE(fs::exists(library.root() / "snapshots" / id));
  EXPECT_EQ(snapshots.list(other), (std::vector<SnapshotRecord>{stays}));
  RawDatabase raw(library.databaseFile());
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM item_texts"), "0");
  // The search table is asked separately, since a text could be gone from item_texts and still be
  // found by its words.
  EXPECT_EQ(
      raw.scalar("SELECT count(*) FROM item_text_search WHERE item_text_search MATCH 'words'"),
      "0");
}

TEST_F(SnapshotStoreTest, AnImmutableLibraryWithoutTheTablesReadsAsHavingNone) {
  const std::string id = add("a");
  {
    // The block closes this connection before the library is opened read-only. The checkpoint
    // moves the dropped tables' changes out of the write-ahead log into the main file and empties
    // the log.
    RawDatabase raw(library.databaseFile());
    raw.exec(
        "DROP TABLE item_snapshots; DROP TABLE item_texts; DROP TABLE item_text_search; "
        "PRAGMA wal_checkpoint(TRUNCATE)");
  }
  SQLiteDatabase readOnly(library.databaseFile(), SQLiteDatabase::ReadOnly{});
  EXPECT_EQ(readOnly.rows("SELECT count(*) FROM sqlite_schema WHERE name='item_snapshots'")[0][0],
            "0");
  // An older library opened again for writing gets the tables back.
  auto again = library.openAgain();
  SnapshotStore reopened(*again);
  EXPECT_TRUE(reopened.list(id).empty());
  EXPECT_NO_THROW(reopened.add(id, "<p/>", SnapshotInput{}));
}

TEST(SnapshotStoreOlderLibraryTest, ALibraryOfAnEarlierBuildTakesSnapshotsAndStaysVersionThree) {
  TempDir dir;
  fs::create_directories(dir / "library");
  // Works on a copy, so the fixture keeps its earlier form for the next run.
  fs::copy_file(fs::path(STOWLET_FIXTURE_DIR) / "library-v3.sqlite",
                dir / "library" / "library.sqlite");
  std::string id;
  SnapshotRecord kept;
  {
    // The store closes with this block, so what is read below comes from the file and not from
    // anything it held in memory.
    LibraryStore store(dir / "library");
    id = store.allItems().front().id;
    kept = SnapshotStore(store).add(id, "<p>kept</p>", SnapshotInput{});
    // Today's item code writes the record again, as an edit does.
    CollectionEdits(store).updateMetadata(id, std::string("Edited"), std::nullopt);
  }
  RawDatabase raw(dir / "library" / "library.sqlite");
  // Taking a snapshot must not raise the schema version.
  EXPECT_EQ(raw.scalar("PRAGMA user_version"), "3");
  // What an earlier build reads of the item is as it always was.
  EXPECT_EQ(raw.scalar("SELECT json_extract(json,'$.title') FROM items WHERE id='" + id + "'"),
            "Edited");
  // Snapshots leave no trace in any item's JSON, which is why rewriting a record cannot lose them.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM items WHERE json LIKE '%snapshot%'"), "0");
  LibraryStore again(dir / "library");
  EXPECT_EQ(SnapshotStore(again).list(id), (std::vector<SnapshotRecord>{kept}));
}
