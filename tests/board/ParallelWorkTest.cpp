// The threads that write a static board's files: every task once, the first
// failure the work's, a stop asked for drops what has not begun.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

#include "board/ParallelWork.h"
#include "support/StowletError.h"

using namespace stowlet;

TEST(ParallelWorkTest, EveryTaskRunsOnceOnTheWorksThreads) {
  for (const unsigned threads : {1u, 4u, 64u}) {
    std::vector<std::atomic<int>> runs(1000);
    std::mutex mutex;
    std::vector<std::thread::id> on;
    ParallelWork work(runs.size(), threads, [&](std::size_t at) {
      runs[at] += 1;
      const std::lock_guard lock(mutex);
      on.push_back(std::this_thread::get_id());
    });
    work.finish();
    for (std::size_t at = 0; at < runs.size(); ++at) {
      EXPECT_EQ(runs[at], 1) << "task " << at << " on " << threads << " threads";
    }
    for (const std::thread::id id : on) EXPECT_NE(id, std::this_thread::get_id());
  }
  // No tasks: nothing to wait for.
  ParallelWork none(0, 4, [](std::size_t) { FAIL() << "no task was given"; });
  none.finish();
}

TEST(ParallelWorkTest, TheFirstFailureIsTheWorksAndStopsTheTasksNotBegun) {
  std::atomic<int> ran = 0;
  ParallelWork work(10'000, 2, [&](std::size_t at) {
    ran += 1;
    if (at == 3) throw std::runtime_error("the disk is full");
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  });
  try {
    work.finish();
    FAIL() << "the failure was not passed on";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "the disk is full");
  }
  // The other thread may have begun a few more, not thousands.
  EXPECT_LT(ran.load(), 1000);
}

TEST(ParallelWorkTest, AStopAskedForDropsTheTasksNotBegunAndSaysSo) {
  std::stop_source source;
  std::atomic<int> ran = 0;
  ParallelWork work(
      10'000, 2,
      [&](std::size_t at) {
        ran += 1;
        if (at == 5) source.request_stop();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      },
      source.get_token());
  EXPECT_THROW(work.finish(), CancellationError);
  EXPECT_LT(ran.load(), 1000);
}

TEST(ParallelWorkTest, LeavingTheScopeEarlyStopsTheTasksAndJoinsTheirThreads) {
  std::atomic<int> ran = 0;
  {
    ParallelWork work(100'000, 2, [&](std::size_t) {
      ran += 1;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int after = ran.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Joined: nothing runs once the work is gone.
  EXPECT_EQ(ran.load(), after);
  EXPECT_LT(after, 100'000);
}
