// Numbered tasks done by a few threads of their own while the caller goes
// on: the static board's files are many small writes that each wait on the
// disk. The first failure stops the tasks not yet begun and is the work's.
// Made and finished on one thread; the tasks run on the work's threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <stop_token>
#include <thread>
#include <vector>

#include "support/Mutex.h"
#include "support/ThreadAnnotations.h"

namespace stowlet {

class ParallelWork {
 public:
  // Starts `task(0)` to `task(count - 1)` on `threads` threads, in about
  // that order. A stop requested on `stop` drops the tasks not yet begun.
  ParallelWork(std::size_t count, unsigned threads, std::function<void(std::size_t)> task,
               std::stop_token stop = {});
  // When the caller failed first: the tasks not begun are dropped, and any
  // failure with them.
  ~ParallelWork();
  ParallelWork(const ParallelWork&) = delete;
  ParallelWork& operator=(const ParallelWork&) = delete;

  // Waits for the tasks; throws the first failure, or CancellationError when
  // the stop was asked for (some tasks may then not have run).
  void finish();

 private:
  void run();
  void join();

  std::size_t count_;
  std::function<void(std::size_t)> task_;
  std::stop_token stop_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopped_{false};
  Mutex mutex_;
  std::exception_ptr failure_ GUARDED_BY(mutex_);
  std::vector<std::thread> threads_;
};

}  // namespace stowlet
