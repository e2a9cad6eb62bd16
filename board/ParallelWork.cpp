/*
 * Threads draw task numbers from a shared atomic counter until it passes the count or a stop is
 * seen. A failure is kept under the mutex until finish has joined the threads and rethrows it.
 */
#include "board/ParallelWork.h"

#include <algorithm>
#include <utility>

#include "support/StowletError.h"

namespace stowlet {

ParallelWork::ParallelWork(std::size_t count, unsigned threads,
                           std::function<void(std::size_t)> task, std::stop_token stop)
    : count_(count), task_(std::move(task)), stop_(std::move(stop)) {
  if (count_ == 0) return;
  // At least one thread, and never more than tasks: 8 threads for 3 tasks start 3.
  const std::size_t started = std::min<std::size_t>(std::max(threads, 1u), count_);
  threads_.reserve(started);
  for (std::size_t i = 0; i < started; ++i) threads_.emplace_back([this] { run(); });
}

ParallelWork::~ParallelWork() {
  // Set before joining, or the threads would work through all remaining tasks first.
  stopped_ = true;
  join();
}

void ParallelWork::finish() {
  join();
  std::exception_ptr failure;
  {
    const MutexLock lock(mutex_);
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
  if (stop_.stop_requested()) throw CancellationError();
}

void ParallelWork::join() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void ParallelWork::run() {
  for (std::size_t at = next_++; at < count_; at = next_++) {
    if (stopped_ || stop_.stop_requested()) return;
    try {
      task_(at);
    } catch (...) {
      const MutexLock lock(mutex_);
      // Later failures are dropped; tasks already running still complete.
      if (!failure_) failure_ = std::current_exception();
      stopped_ = true;
    }
  }
}

}  // namespace stowlet
