// The store's held mutex as a session: gaps that release it for a scope, and
// capture keys handed on in arrival order by guards, however a save ends.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "database/SQLiteDatabase.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"

using namespace stowlet;
using namespace stowlet::test;
using namespace std::chrono_literals;

namespace {

class StoreSessionTest : public ::testing::Test {
 protected:
  // True when another thread can take the store's mutex within a second.
  bool storeIsFree() {
    auto other = std::async(std::launch::async, [this] { return store.schemaVersion(); });
    return other.wait_for(1s) == std::future_status::ready;
  }

  LibraryFixture library;
  LibraryStore& store = library.store();
};

// Records the order in which saves of one key got their turn.
struct Turns {
  std::mutex mutex;
  std::vector<std::string> order;
  void take(const std::string& name) {
    std::lock_guard lock(mutex);
    order.push_back(name);
  }
};

}  // namespace

TEST_F(StoreSessionTest, GapReleasesTheMutexAndTakesItBackAlsoOnAnException) {
  std::optional<LibraryStore::Session> session;
  session.emplace(store);
  EXPECT_TRUE(session->ownsLock());
  {
    auto gap = session->unlocked();
    EXPECT_FALSE(session->ownsLock());
    EXPECT_TRUE(storeIsFree());
  }
  EXPECT_TRUE(session->ownsLock());

  EXPECT_THROW(
      {
        auto gap = session->unlocked();
        throw std::runtime_error("left the gap early");
      },
      std::runtime_error);
  EXPECT_TRUE(session->ownsLock());
  // Held again: another thread waits until the session ends.
  auto other = std::async(std::launch::async, [this] { return store.schemaVersion(); });
  EXPECT_EQ(other.wait_for(200ms), std::future_status::timeout);
  EXPECT_EQ(session->item("none"), std::nullopt);  // the session still works meanwhile
  session.reset();
  ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(other.get(), 3);
}

TEST_F(StoreSessionTest, KeyPassesToWaitersInArrivalOrderWhileOtherKeysGoOn) {
  Turns turns;
  std::promise<void> firstHolds;
  std::future<void> firstHeld = firstHolds.get_future();
  std::promise<void> releaseFirst;
  std::shared_future<void> release = releaseFirst.get_future().share();
  std::thread first([&] {
    LibraryStore::Session session = store.lock();
    const CaptureKeyGuard key = store.acquireCaptureKey(session, "x:1");
    turns.take("first");
    firstHolds.set_value();
    auto gap = session.unlocked();
    release.wait();
  });
  firstHeld.wait();

  const std::vector<std::string> names = {"second", "third", "fourth"};
  std::vector<std::promise<void>> arrivals(names.size());
  std::vector<std::thread> waiters;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::future<void> arrived = arrivals[i].get_future();
    waiters.emplace_back([&, i] {
      LibraryStore::Session session = store.lock();
      arrivals[i].set_value();
      const CaptureKeyGuard key = store.acquireCaptureKey(session, "x:1");
      turns.take(names[i]);
    });
    arrived.wait();
    // The mutex comes free only once the waiter is queued and waiting.
    LibraryStore::Session probe = store.lock();
  }

  // Another key, and the store itself, are free meanwhile.
  {
    LibraryStore::Session session = store.lock();
    const CaptureKeyGuard other = store.acquireCaptureKey(session, "x:2");
    turns.take("other key");
  }
  EXPECT_TRUE(storeIsFree());

  releaseFirst.set_value();
  first.join();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(turns.order,
            (std::vector<std::string>{"first", "other key", "second", "third", "fourth"}));
}

TEST_F(StoreSessionTest, KeyIsHandedOnWhenItsHolderThrowsInsideAGap) {
  std::promise<void> holding;
  std::future<void> held = holding.get_future();
  std::promise<void> fail;
  std::shared_future<void> failing = fail.get_future().share();
  auto holder = std::async(std::launch::async, [&] {
    LibraryStore::Session session = store.lock();
    const CaptureKeyGuard key = store.acquireCaptureKey(session, "url:a");
    holding.set_value();
    auto gap = session.unlocked();
    failing.wait();
    throw std::runtime_error("the download broke");
  });
  held.wait();

  auto waiter = std::async(std::launch::async, [&] {
    LibraryStore::Session session = store.lock();
    const CaptureKeyGuard key = store.acquireCaptureKey(session, "url:a");
    return key.key();
  });
  EXPECT_EQ(waiter.wait_for(200ms), std::future_status::timeout);
  fail.set_value();
  EXPECT_THROW(holder.get(), std::runtime_error);
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), "url:a");

  // Nothing is left busy: the key is free at once.
  auto again = std::async(std::launch::async, [&] {
    LibraryStore::Session session = store.lock();
    const CaptureKeyGuard key = store.acquireCaptureKey(session, "url:a");
  });
  EXPECT_EQ(again.wait_for(5s), std::future_status::ready);
}

// Warming reads on a connection of its own: it finishes while another
// thread holds the store's mutex inside an open write transaction, and it
// leaves the library as it was, even one that lacks an index it reads by.
TEST_F(StoreSessionTest, WarmingReadsBesideAHeldMutexAndAnOpenWrite) {
  ASSERT_TRUE(store.persist(sampleItem("url:kept", "Kept"), true));
  // Declared first, so that a warming that waited for the mutex would end
  // (and fail the test) once the session below lets it go.
  std::future<void> warming;
  {
    auto session = store.lock();
    session.db().execute("BEGIN IMMEDIATE");
    ASSERT_TRUE(session.write(sampleItem("url:pending", "Pending"), true));
    warming = std::async(std::launch::async, [this] {
      store.warmForInsert("url:new", "0F8C3C9E-93B3-4D5E-8F57-1C3E0C1F6A21");
      store.warmForInsert("url:kept", "0F8C3C9E-93B3-4D5E-8F57-1C3E0C1F6A22");
    });
    EXPECT_EQ(warming.wait_for(2s), std::future_status::ready);
    session.db().execute("ROLLBACK");
  }
  RawDatabase raw(library.databaseFile());
  raw.exec("DROP INDEX items_trash");
  store.warmForInsert("url:new", "0F8C3C9E-93B3-4D5E-8F57-1C3E0C1F6A23");
  EXPECT_EQ(raw.query("SELECT dedupe FROM items"), std::vector<std::string>{"url:kept"});
  EXPECT_TRUE(store.persist(sampleItem("url:after", "After"), true));
}
