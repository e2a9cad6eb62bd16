// The store's change stamp moves with every commit to the library, its own
// and any other connection's, and stays put while nothing is written.
#include <gtest/gtest.h>

#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"

using namespace stowlet;
using namespace stowlet::test;

TEST(ChangeStampTest, EveryCommitMovesTheStampAndReadsLeaveIt) {
  LibraryFixture library;
  LibraryStore& store = library.store();
  std::string stamp = store.changeStamp();
  const auto moved = [&] {
    const std::string now = store.changeStamp();
    const bool changed = now != stamp;
    stamp = now;
    return changed;
  };

  // Reading, also through another store, changes nothing.
  EXPECT_FALSE(moved());
  const LibraryItem item = sampleItem("url:a");
  EXPECT_FALSE(store.item(item.id));
  auto other = library.openAgain();
  EXPECT_FALSE(other->item(item.id));
  EXPECT_FALSE(moved());

  // This store's own write, then another store's, then a bare connection's.
  ASSERT_TRUE(store.persist(item, true));
  EXPECT_TRUE(moved());
  EXPECT_FALSE(moved());
  ASSERT_TRUE(CaptureInbox(*other).enqueue(webCapture("r1")));
  EXPECT_TRUE(moved());
  RawDatabase(library.databaseFile()).exec("UPDATE inbox SET error='x'");
  EXPECT_TRUE(moved());
  // A write refused inside its transaction may move the stamp or not (the
  // board only loads again); the commit after it is never missed.
  EXPECT_FALSE(store.persist(item, true));  // the id is taken
  moved();
  ASSERT_TRUE(CaptureInbox(store).enqueue(webCapture("r2")));
  EXPECT_TRUE(moved());
}
