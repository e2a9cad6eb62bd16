// A set of item ids, as edits and selections name them: ordered, no repeats.
#pragma once

#include <set>
#include <string>

namespace stowlet {

using ItemIDs = std::set<std::string>;

}  // namespace stowlet
