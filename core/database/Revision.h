// One stored item's id and the revision of its record, as listings read them
// before the items themselves. A plain value.
#pragma once

#include <cstdint>
#include <string>

namespace stowlet {

struct Revision {
  std::string id;
  std::int64_t rev = 0;
  // Where the listing found the row, so that reading it takes the table's
  // own key instead of a second index; 0 when the listing did not say.
  std::int64_t rowid = 0;
};

}  // namespace stowlet
