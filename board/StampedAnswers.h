// Answers of the board's read routes kept until the library changes: the
// side bar's counts and collections are read on every refresh of every
// open page, and on a large library each costs a full walk, while their
// answer can only move with the change stamp.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace stowlet {

class LibraryStore;

// The answer named `name` for `store` as it stands now: the one kept for
// the library's current change stamp, or a fresh one from `compute`, kept
// for that stamp. Safe to call from any request thread.
nlohmann::json stampedAnswer(LibraryStore& store, const std::string& name,
                             const std::function<nlohmann::json()>& compute);

}  // namespace stowlet
