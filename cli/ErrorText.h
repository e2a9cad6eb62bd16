// The command line's own kind of failure; every failure reaches the person
// as support/ErrorSentence.h words it.
#pragma once

#include "support/StowletError.h"

namespace stowlet::cli {

// A command line the program cannot act on; main answers it with exit status
// 2 instead of 1.
class UsageError : public StowletError {
 public:
  using StowletError::StowletError;
};

}  // namespace stowlet::cli
