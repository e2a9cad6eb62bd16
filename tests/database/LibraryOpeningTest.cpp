/*
 * Opens a library store on databases in different starting states and checks what the file holds
 * afterwards. Old and damaged starting points are built with raw SQL from the schema's own steps,
 * then LibraryStore is constructed on the folder, which is where migration or refusal happens.
 * Results are mostly read through a separate raw connection, so they show what reached the
 * database rather than what the store reports. The last tests cover competing connections,
 * failures partway and several processes opening one new library.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "database/LibrarySchema.h"
#include "database/LibraryStore.h"
#include "database/SQLiteDatabase.h"
#include "support/RawDatabase.h"
#include "support/StowletError.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace stowlet;
using stowlet::test::RawDatabase;
using stowlet::test::TempDir;

namespace {

const char* kNewer = "This library needs a newer version of Stowlet. It was left unchanged.";

// Builds a database at `version` with the same statements a library of that
// version was made with.
void makeDatabaseAtVersion(const fs::path& file, std::int64_t version) {
  RawDatabase raw(file);
  for (const auto& step : LibrarySchema::steps()) {
    // Stopping here relies on the steps being listed in ascending version order. Version 2 runs
    // the steps for 1 and 2 and ends at 3. Nothing in this helper sets user_version, so the
    // statements have to do it.
    if (step.version > version) break;
    for (const auto& statement : step.statements) raw.exec(statement);
  }
}

// Includes the stored SQL text, so a migrated table whose definition reads differently fails the
// comparison even if its columns match. Sorting makes the order of creation irrelevant.
std::vector<std::string> schemaOf(const fs::path& file) {
  RawDatabase raw(file);
  return raw.query("SELECT type,name,tbl_name,sql FROM sqlite_master ORDER BY type,name");
}

std::string columnsOf(RawDatabase& raw, const std::string& table) {
  std::string names;
  for (const auto& row : raw.query("SELECT name FROM pragma_table_info('" + table + "')")) {
    names += (names.empty() ? "" : ",") + row;
  }
  return names;
}

// The image comes second, so has_visual is 1 only if attachments after the first are examined too.
const char* kItemWithImage =
    R"({"id":"A","attachments":[{"kind":"file"},{"kind":"image"}],"boardHiddenAt":12.5})";
const char* kItemWithFiles = R"({"id":"B","attachments":[{"kind":"file"}]})";

}  // namespace

TEST(LibraryOpeningTest, NewLibraryHasVersionThreeAndItsColumns) {
  TempDir dir;
  {
    // The inner scope closes the store before the file is inspected. WAL mode is recorded in the
    // file, so the new connection below still reports it.
    LibraryStore store(dir / "lib");
    EXPECT_EQ(store.schemaVersion(), 3);
  }
  RawDatabase raw(dir / "lib/library.sqlite");
  EXPECT_EQ(raw.scalar("PRAGMA user_version"), "3");
  EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(columnsOf(raw, "items"),
            "id,dedupe,title,source,captured,favourite,trashed,json,rev,board_hidden,has_visual");
  EXPECT_EQ(columnsOf(raw, "inbox"),
            "request_id,payload,state,attempts,updated,next_attempt,error,result");
  // The sql IS NOT NULL filter leaves out the indexes SQLite makes itself for PRIMARY KEY and
  // UNIQUE constraints.
  EXPECT_EQ(raw.query("SELECT name FROM sqlite_master WHERE type IN ('index','trigger') AND sql "
                      "IS NOT NULL ORDER BY name"),
            (std::vector<std::string>{
                "inbox_due", "inbox_updated", "item_snapshots_item", "item_texts_delete",
                "item_texts_insert", "item_texts_update", "items_date", "items_derive_insert",
                "items_derive_update", "items_favourites", "items_listing", "items_source",
                "items_title", "items_trash", "items_trashed", "memberships_collection"}));
}

TEST(LibraryOpeningTest, OlderVersionsMigrateToTheSameSchemaAndBackfill) {
  TempDir dir;
  LibraryStore fresh(dir / "fresh");
  const auto expected = schemaOf(dir / "fresh/library.sqlite");

  for (std::int64_t version : {1, 2}) {
    SCOPED_TRACE(version);
    const fs::path root = dir / ("v" + std::to_string(version));
    fs::create_directories(root);
    makeDatabaseAtVersion(root / "library.sqlite", version);
    {
      RawDatabase raw(root / "library.sqlite");
      // There is no column list, so the eight values must match the items table exactly as it
      // stands in versions 1 and 2, before rev, board_hidden and has_visual exist.
      raw.exec(std::string("INSERT INTO items VALUES('A','url:a','t','web',1,0,NULL,'") +
               kItemWithImage + "')");
      raw.exec(std::string("INSERT INTO items VALUES('B','url:b','t','web',2,0,NULL,'") +
               kItemWithFiles + "')");
      raw.exec("INSERT INTO inbox(request_id,payload,updated) VALUES('r-1','{}',1)");
    }
    LibraryStore store(root);
    EXPECT_EQ(schemaOf(root / "library.sqlite"), expected);
    RawDatabase raw(root / "library.sqlite");
    // Backfilling must not count as an edit, so rev stays 0. A takes 12.5 from boardHiddenAt and 1
    // from its image; B has neither, and its NULL board_hidden prints as nothing between the bars.
    EXPECT_EQ(raw.query("SELECT id,rev,board_hidden,has_visual FROM items ORDER BY id"),
              (std::vector<std::string>{"A|0|12.5|1", "B|0||0"}));
    EXPECT_EQ(raw.query("SELECT request_id,result IS NULL FROM inbox"),
              std::vector<std::string>{"r-1|1"});
  }
}

TEST(LibraryOpeningTest, TriggersDeriveColumnsAndRaiseRevisionOnJsonWrites) {
  TempDir dir;
  LibraryStore store(dir / "lib");
  RawDatabase raw(dir / "lib/library.sqlite");
  raw.exec(
      R"(INSERT INTO items(id,dedupe,title,source,captured,json) VALUES('X','url:x','t','web',1,'{"id":"X"}'))");
  EXPECT_EQ(raw.query("SELECT rev,has_visual,board_hidden FROM items"),
            std::vector<std::string>{"0|0|"});
  raw.exec(std::string("UPDATE items SET json='") + kItemWithImage + "' WHERE id='X'");
  EXPECT_EQ(raw.query("SELECT rev,has_visual,board_hidden FROM items"),
            std::vector<std::string>{"1|1|12.5"});
  // Only writes to json raise the revision, so it stays at 1 here and the derived columns keep
  // their values.
  raw.exec("UPDATE items SET title='other', favourite=1 WHERE id='X'");
  EXPECT_EQ(raw.query("SELECT rev,has_visual,board_hidden FROM items"),
            std::vector<std::string>{"1|1|12.5"});
  // Collection names are unique regardless of ASCII case; deletes cascade.
  raw.exec("INSERT INTO collections VALUES('C1','Recipes')");
  EXPECT_THROW(raw.exec("INSERT INTO collections VALUES('C2','RECIPES')"), std::runtime_error);
  // SQLite enforces foreign keys per connection and by default not at all; without this the
  // membership would outlive its collection.
  raw.exec("PRAGMA foreign_keys=ON");
  raw.exec("INSERT INTO memberships VALUES('X','C1')");
  raw.exec("DELETE FROM collections WHERE id='C1'");
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM memberships"), "0");
}

TEST(LibraryOpeningTest, NewerLibraryIsRefusedAndLeftByteIdentical) {
  TempDir dir;
  fs::create_directories(dir / "lib");
  makeDatabaseAtVersion(dir / "lib/library.sqlite", 3);
  { RawDatabase(dir / "lib/library.sqlite").exec("PRAGMA user_version=4"); }
  const std::string before = stowlet::test::readFile(dir / "lib/library.sqlite");
  try {
    LibraryStore store(dir / "lib");
    FAIL() << "opened a newer library";
  } catch (const StowletError& error) {
    EXPECT_STREQ(error.what(), kNewer);
  }
  EXPECT_EQ(stowlet::test::readFile(dir / "lib/library.sqlite"), before);
}

// The opener can see version 2 before it waits, so it must check the version again once it holds
// the lock. Trusting the first reading would migrate a library that has since become version 4.
TEST(LibraryOpeningTest, VersionRaisedWhileWaitingForTheMigrationLockIsRefused) {
  TempDir dir;
  fs::create_directories(dir / "lib");
  const fs::path file = dir / "lib/library.sqlite";
  makeDatabaseAtVersion(file, 2);
  RawDatabase other(file);
  // In WAL mode readers are not blocked by a writer, so the opener can still read version 2 while
  // the lock is held.
  other.exec("PRAGMA journal_mode=WAL");
  other.exec("BEGIN IMMEDIATE");  // another build holds the write lock

  auto opening = std::async(std::launch::async, [&] {
    try {
      LibraryStore store(dir / "lib");
      return std::string("opened");
    } catch (const StowletError& error) {
      return std::string(error.what());
    }
  });
  // Gives the opener time to read the old version and reach the lock before the version changes.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  other.exec("PRAGMA user_version=4");
  other.exec("COMMIT");
  EXPECT_EQ(opening.get(), kNewer);
  EXPECT_EQ(other.scalar("PRAGMA user_version"), "4");
  EXPECT_EQ(other.scalar("SELECT count(*) FROM pragma_table_info('items') WHERE name='rev'"), "0");
}

TEST(LibraryOpeningTest, FailedMigrationRollsBackAndKeepsTheOldVersion) {
  TempDir dir;
  fs::create_directories(dir / "lib");
  const fs::path file = dir / "lib/library.sqlite";
  makeDatabaseAtVersion(file, 2);
  // A column that the next step adds already exists: the step fails.
  { RawDatabase(file).exec("ALTER TABLE items ADD COLUMN board_hidden REAL"); }
  try {
    LibraryStore store(dir / "lib");
    FAIL() << "migration should fail";
  } catch (const StowletError& error) {
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves
    // SQLite's own wording free.
    EXPECT_EQ(std::string(error.what()).rfind("Library database: ", 0), 0u) << error.what();
  }
  RawDatabase raw(file);
  EXPECT_EQ(raw.scalar("PRAGMA user_version"), "2");
  // rev stands before board_hidden in the finished table, so it can have been added before the
  // step failed. A count of 0 shows that the rollback removed it as well.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM pragma_table_info('items') WHERE name='rev'"), "0");
}

TEST(LibraryOpeningTest, RootThatCannotBeCreatedLeavesNoDatabase) {
  TempDir dir;
  stowlet::test::writeFile(dir / "blocker", "x");
  // A regular file stands where a parent folder is needed. The filesystem error reaches the caller
  // as it is, not wrapped in a StowletError.
  EXPECT_THROW(LibraryStore(dir / "blocker/lib"), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(dir / "blocker/lib/library.sqlite"));
  // A database path that is a folder cannot be opened.
  fs::create_directories(dir / "lib/library.sqlite");
  try {
    LibraryStore store(dir / "lib");
    FAIL();
  } catch (const StowletError& error) {
    EXPECT_STREQ(error.what(), "Could not open the library database.");
  }
}

TEST(LibraryOpeningTest, ProcessesOpeningOneNewLibraryTogetherBothSucceed) {
  const fs::path stowlet = stowlet::test::builtExecutable("cli/stowlet");
  // Which process creates the schema first depends on timing, so the race is repeated, with a new
  // empty folder each round.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    const std::string root = (dir / "lib").string();
    std::vector<pid_t> children;
    for (int i = 0; i < 3; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        // The child of fork has one thread.
        setenv("STOWLET_LIBRARY_PATH", root.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
        freopen("/dev/null", "w", stdout);
        execl(stowlet.c_str(), "stowlet", "info", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and buffered output copied
        // from the test process, and 127 makes the parent's status check fail.
        _exit(127);
      }
      children.push_back(pid);
    }
    // Waiting starts only after all three are launched; waiting inside the loop above would run
    // them one after another and remove the race.
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    RawDatabase raw(dir / "lib/library.sqlite");
    EXPECT_EQ(raw.scalar("PRAGMA user_version"), "3");
  }
}
