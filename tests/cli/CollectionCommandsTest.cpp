// `stowlet collections` and `stowlet collection ...`, checked against the
// stored collections and item records.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SeededLibrary.h"
#include "StowletProcess.h"
#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "library/CollectionEdits.h"

using namespace stowlet;
using namespace stowlet::test;
using nlohmann::json;

namespace {

// Runs the built program as a child process on a seeded library and checks its exit status and
// exact text, then opens the same library directly to see what was stored. The fixture gives each
// test its own library, so nothing carries over between tests, but within a test the commands
// build on one another and their order matters. Reads go through a store that is opened for one
// lookup and closed again, so they see what the finished command left behind.
class CollectionCommandsTest : public ::testing::Test {
 protected:
  SeededLibrary library;

  StowletRun stowlet(const std::vector<std::string>& args) {
    return runStowlet(library.root, args);
  }
  // Opens a fresh store per call, so the answer reflects the last finished command. An unknown id
  // gives a default-made item instead of an exception.
  LibraryItem stored(const std::string& id) {
    LibraryStore store(library.root);
    return store.item(id).value_or(LibraryItem{});
  }
  // Compares names exactly, letter case included, unlike the commands, which find Jobs when given
  // jobs. Without a match the text "(none)" turns up in the failed comparison.
  std::string idOf(const std::string& name) {
    LibraryStore store(library.root);
    for (const LibraryCollection& collection : CollectionEdits(store).collections()) {
      if (collection.name == name) return collection.id;
    }
    return "(none)";
  }
};

}  // namespace

TEST_F(CollectionCommandsTest, CollectionsAreListedWithTheirCounts) {
  EXPECT_EQ(stowlet({"collection", "create", "Work"}).out, "Created the collection Work.\n");
  const StowletRun listed = stowlet({"collections"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "Trips (2 items)\nWork (0 items)\n");

  // JSON output is one object per line, not an array. Both sides are dumped with sorted keys, so
  // the order written here does not matter.
  const StowletRun lines = stowlet({"collections", "--json"});
  EXPECT_EQ(lines.out,
            json({{"id", library.tripsID}, {"name", "Trips"}, {"count", 2}}).dump() + "\n" +
                json({{"id", idOf("Work")}, {"name", "Work"}, {"count", 0}}).dump() + "\n");

  // The store is closed before the command runs, leaving a library with no collections. People get
  // a hint; a script reading JSON lines gets zero lines for zero collections.
  TempDir empty;
  { LibraryStore store(empty / "library"); }
  EXPECT_EQ(runStowlet(empty / "library", {"collections"}).out,
            "No collections yet; `stowlet collection create NAME` makes one.\n");
  EXPECT_EQ(runStowlet(empty / "library", {"collections", "--json"}).out, "");
}

TEST_F(CollectionCommandsTest, CreateAndRenameKeepNamesUnique) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // The rows run in order on one library, each relying on the names left by those before. Work is
  // stored trimmed, so "work" finds it and creating it again still succeeds. Jobs cannot become
  // TRIPS, because Trips differs in case alone, but it can become JOBS, since the clash is with
  // itself.
  const Case cases[] = {
      {{"collection", "create", "  Work  "}, 0, "Created the collection Work.\n", ""},
      {{"collection", "create", "work"}, 0, "The collection Work already exists.\n", ""},
      {{"collection", "create", " "},
       1,
       "",
       "Use a collection name between 1 and 160 characters.\n"},
      {{"collection", "rename", "work", "Jobs"}, 0, "Renamed the collection Work to Jobs.\n", ""},
      {{"collection", "rename", "Jobs", "TRIPS"},
       1,
       "",
       "A collection named Trips already exists.\n"},
      {{"collection", "rename", "Jobs", "JOBS"}, 0, "Renamed the collection Jobs to JOBS.\n", ""},
      {{"collection", "rename", "Jobs", ""}, 1, "", "Enter a collection name.\n"},
      {{"collection", "rename", "Nowhere", "X"}, 1, "", "No collection is named Nowhere.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const StowletRun run = stowlet(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  // Creating a name that is taken reports the existing collection, with its own id and its count
  // of 2, not a new empty one.
  const StowletRun record = stowlet({"collection", "create", "trips", "--json"});
  EXPECT_EQ(json::parse(record.out),
            json({{"id", library.tripsID}, {"name", "Trips"}, {"count", 2}}));
}

TEST_F(CollectionCommandsTest, ItemsAreFiledMovedAndReleased) {
  ASSERT_EQ(stowlet({"collection", "create", "Jobs"}).status, 0);
  const std::string jobs = idOf("Jobs");

  // An item can be named by the start of its id, as CCCC is here, and the reply uses the stored
  // spelling Jobs.
  const StowletRun added = stowlet({"collection", "add", "jobs", "CCCC", "BBBB0003"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "Added 2 items to Jobs.\n");
  EXPECT_EQ(stored(kFileID).collectionIDs, std::vector<std::string>{jobs});

  // The video was off the board; leaving its only collection brings it back.
  const StowletRun removed = stowlet({"collection", "remove", "Jobs", "CCCC"});
  EXPECT_EQ(removed.out, "Removed 1 item from Jobs.\n");
  EXPECT_TRUE(stored(kVideoID).collectionIDs.empty());
  EXPECT_TRUE(stored(kVideoID).isOnBoard());

  // The two ids are accounted for separately: the link moves, the trashed item is skipped, and the
  // command still succeeds.
  const StowletRun moved = stowlet({"collection", "move", "Trips", "Jobs", "AAAA0001", "BBBB0004"});
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_EQ(moved.out,
            "Moved 1 item from Trips to Jobs and off the main board; 1 item in the trash was left "
            "alone.\n");
  // Equality with a list of one id proves both halves of the move: Jobs was added and Trips was
  // taken away.
  EXPECT_EQ(stored(kLinkID).collectionIDs, std::vector<std::string>{jobs});
  EXPECT_FALSE(stored(kLinkID).isOnBoard());
  EXPECT_TRUE(stored(kTrashedID).collectionIDs.empty());
  // An item that was not in the first collection is not said to have left it.
  const StowletRun outside =
      stowlet({"collection", "move", "Trips", "Jobs", "BBBB0003", "AAAA0001"});
  EXPECT_EQ(outside.status, 0) << outside.err;
  EXPECT_EQ(outside.out,
            "Moved 0 items from Trips to Jobs and off the main board; 2 items were in Jobs "
            "already.\n");
  // The video left Jobs above and is in no collection, so it counts as filed, not moved.
  const StowletRun filed = stowlet({"collection", "move", "Jobs", "Trips", "CCCC"});
  EXPECT_EQ(filed.status, 0) << filed.err;
  EXPECT_EQ(filed.out,
            "Moved 0 items from Jobs to Trips and off the main board; 1 item not in Jobs was "
            "filed into Trips.\n");
  // Takes the video out again so that the last count of Trips holds: 2 at the start, less the
  // link, plus and minus the video, makes 1.
  EXPECT_TRUE(stowlet({"collection", "remove", "Trips", "CCCC"}).status == 0);

  const StowletRun deleted = stowlet({"collection", "delete", "jobs"});
  EXPECT_EQ(deleted.out, "Deleted the collection Jobs; its items stay in the library.\n");
  // Jobs was the link's one collection, so deleting it must also put the link back on the board.
  EXPECT_TRUE(stored(kLinkID).collectionIDs.empty());
  EXPECT_TRUE(stored(kLinkID).isOnBoard());
  EXPECT_EQ(stowlet({"collections"}).out, "Trips (1 item)\n");

  const StowletRun unknown = stowlet({"collection", "add", "Nowhere", "AAAA0001"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "No collection is named Nowhere.\n");
}
