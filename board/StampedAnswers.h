// Answers of the board's read routes kept until the library changes: the
// side bar's counts and collections are read on every refresh of every
// open page, and on a large library each costs a full walk, while their
// answer can only move with the change stamp. One per board (BoardAPI owns
// it); safe to use from every request thread at once.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>

#include "support/Mutex.h"

namespace stowlet {

class LibraryStore;

class StampedAnswers {
 public:
  // The answer named `name` as the library stands now: the one kept for its
  // current change stamp, or a fresh one from `compute`, kept for that stamp.
  nlohmann::json answer(LibraryStore& store, const std::string& name,
                        const std::function<nlohmann::json()>& compute);

 private:
  struct Kept {
    std::string stamp;
    nlohmann::json answer;
  };

  Mutex mutex_;
  std::map<std::string, Kept> kept_ GUARDED_BY(mutex_);  // by answer name
};

}  // namespace stowlet
