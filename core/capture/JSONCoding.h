// Failures of the JSON forms of captures and item records, with a plain
// sentence that names the key at fault. Thrown by the coders; any thread.
#pragma once

#include <string>

#include "support/StowletError.h"

namespace stowlet {

// A record that cannot be read: not JSON, a required key missing, a value of
// the wrong type or outside its list. Nothing partial is returned.
class DecodingError : public StowletError {
 public:
  explicit DecodingError(const std::string& message) : StowletError(message) {}
};

// A value that has no JSON form (a number that is not finite, text that is
// not UTF-8).
class EncodingError : public StowletError {
 public:
  explicit EncodingError(const std::string& message) : StowletError(message) {}
};

}  // namespace stowlet
