// The one error type of the core: its what() is a complete sentence for the
// user, and every exception that carries such a sentence derives from it.
// Platform failures travel as their own exception types.
#pragma once

#include <stdexcept>
#include <string>

namespace stowlet {

class StowletError : public std::runtime_error {
 public:
  explicit StowletError(const std::string& message) : std::runtime_error(message) {}
};

// Thrown when an operation observes a stop request on its std::stop_token.
class CancellationError : public StowletError {
 public:
  CancellationError() : StowletError("The operation was cancelled.") {}
};

}  // namespace stowlet
