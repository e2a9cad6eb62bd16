#include "media/DecodeDeadline.h"

#include <time.h>

#include <algorithm>

namespace stowlet {
namespace {

// The calling thread's CPU time in seconds. Only a thread's own clock is
// read: another thread's may belong to a thread that has ended.
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

DecodeDeadline::DecodeDeadline(double cpuSeconds) : limit_(cpuSeconds) {
  passed();
}

bool DecodeDeadline::passed() {
  if (reached()) return true;
  const double now = threadSeconds();
  const std::thread::id self = std::this_thread::get_id();
  double used = 0;
  {
    const MutexLock lock(mutex_);
    auto thread = std::find_if(threads_.begin(), threads_.end(),
                               [&](const Thread& counted) { return counted.id == self; });
    if (thread == threads_.end()) {
      threads_.push_back({self, now, now});
    } else {
      thread->now = now;
    }
    for (const Thread& counted : threads_) used += counted.now - counted.start;
  }
  if (used < limit_) return false;
  reached_.store(true, std::memory_order_relaxed);
  return true;
}

}  // namespace stowlet
