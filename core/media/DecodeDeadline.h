// The CPU time one decode may take, summed over the threads that work on
// it. Decoders are stopped from inside (libvips through the reads of its
// source, FFmpeg through its interrupt callback and between packets), so
// the work runs in the worker's own process: no process per decode to start
// and the decoded pixels need not be copied back. A thread counts from its
// first check on; each check brings its own count up to date, so the sum
// lags behind by at most what the other threads did since their last check.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "support/Mutex.h"

namespace stowlet {

class DecodeDeadline {
 public:
  // What a thumbnail may cost before it is given up: half of a media job's
  // 10 s, so a stopped decode still leaves the job time to record why.
  static constexpr double kSeconds = 5.0;
  static constexpr const char* kStopped =
      "Decoding took too long and was stopped. The original is retained.";

  // Counts the calling thread from now on.
  explicit DecodeDeadline(double cpuSeconds = kSeconds);

  // Counts the calling thread (from its first call on) and answers whether
  // the decode has used up its time; once it has, the answer stays true.
  // Any thread.
  bool passed();

  // Whether passed() has answered true.
  bool reached() const { return reached_.load(std::memory_order_relaxed); }

 private:
  struct Thread {
    std::thread::id id;
    double start;
    double now;
  };

  double limit_;
  Mutex mutex_;
  std::vector<Thread> threads_ GUARDED_BY(mutex_);
  std::atomic<bool> reached_{false};
};

}  // namespace stowlet
