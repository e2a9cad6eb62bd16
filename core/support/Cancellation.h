// Cooperative cancellation: long operations take a std::stop_token and call
// throwIfCancelled at their safe points.
#pragma once

#include <stop_token>

#include "support/StowletError.h"

namespace stowlet {

inline void throwIfCancelled(const std::stop_token& token) {
  if (token.stop_requested()) throw CancellationError();
}

}  // namespace stowlet
