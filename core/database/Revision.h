// One stored item's id and the revision of its record, as listings read them
// before the items themselves. A plain value.
#pragma once

#include <cstdint>
#include <string>

namespace stowlet {

struct Revision {
  std::string id;
  std::int64_t rev = 0;
};

}  // namespace stowlet
