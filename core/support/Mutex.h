// A std::mutex that clang's thread-safety analysis can see (libstdc++'s
// carries no annotations), and the scoped lock that holds it.
#pragma once

#include <condition_variable>
#include <mutex>

#include "support/ThreadAnnotations.h"

namespace stowlet {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

  // Tells the analysis the mutex is held where it cannot follow the lock
  // (a session handed out by value); the caller has checked that it is.
  void assertHeld() const ASSERT_CAPABILITY(this) {}

  // Waits on `condition` until `done()` is true, giving the mutex up while
  // it waits and holding it again when it returns; the caller holds it.
  template <class Predicate>
  void wait(std::condition_variable& condition, Predicate done) REQUIRES(this) {
    std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
    condition.wait(held, done);
    held.release();  // still held, by the caller's scope
  }

  // For std::unique_lock and std::condition_variable, which the analysis
  // does not see into.
  std::mutex& native() RETURN_CAPABILITY(this) { return mutex_; }

 private:
  std::mutex mutex_;
};

// Holds `mutex` from its construction to the end of its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace stowlet
