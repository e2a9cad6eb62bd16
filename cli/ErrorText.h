// Failures as the one sentence a person reads on standard error: the core's
// sentences as they are, platform failures rewritten in the same style.
#pragma once

#include <exception>
#include <string>

#include "support/StowletError.h"

namespace stowlet::cli {

// A command line the program cannot act on; main answers it with exit status
// 2 instead of 1.
class UsageError : public StowletError {
 public:
  using StowletError::StowletError;
};

// One line ending in a full stop, with a capital first letter: "Permission
// denied: /x/y." for a file-system failure, the text of anything else.
std::string sentence(const std::exception& error);

// `text` on one line, starting with a capital letter and ending with a full
// stop (or the question or exclamation mark it already ends with).
std::string asSentence(std::string text);

}  // namespace stowlet::cli
