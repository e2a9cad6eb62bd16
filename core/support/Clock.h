// Times are double seconds since 1970-01-01 00:00 UTC throughout the system.
#pragma once

#include <functional>

namespace stowlet {

// The wall clock, with sub-second precision.
double now();

// A clock that tests can replace; operations that depend on time take one.
using Clock = std::function<double()>;

}  // namespace stowlet
