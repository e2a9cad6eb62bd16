// A request the board refuses: a sentence for the person, like every other
// StowletError, with the HTTP status it is answered with.
#pragma once

#include <string>

#include "support/StowletError.h"

namespace stowlet {

class BoardRefusal : public StowletError {
 public:
  BoardRefusal(int status, const std::string& sentence) : StowletError(sentence), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

[[noreturn]] inline void refuse(int status, const std::string& sentence) {
  throw BoardRefusal(status, sentence);
}

}  // namespace stowlet
