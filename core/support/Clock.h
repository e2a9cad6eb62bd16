// Times are double seconds since 1970-01-01 00:00 UTC throughout the system.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace stowlet {

// The wall clock, with sub-second precision.
double now();

// A clock that tests can replace; operations that depend on time take one.
// Holds any callable that returns the time, as std::function<double()> would,
// without bringing <functional> into every header that carries a clock.
// Copies share the callable.
class Clock {
 public:
  template <class Read>
  requires(!std::is_same_v<std::decay_t<Read>, Clock>)
      Clock(Read read)  // NOLINT(google-explicit-constructor): a clock is any callable
      : read_(std::make_shared<Read>(std::move(read))), call_([](const void* read) {
          return static_cast<double>((*static_cast<const Read*>(read))());
        }) {}

  double operator()() const { return call_(read_.get()); }

 private:
  std::shared_ptr<const void> read_;
  double (*call_)(const void*);
};

}  // namespace stowlet
