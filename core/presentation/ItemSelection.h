// Applies a click on the board, with or without the range and additive
// modifiers, to the set of selected item ids. Stateless; any thread may call it.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace stowlet {

class ItemSelection {
 public:
  ItemSelection() = delete;

  // The selection after clicking `id` among `ids` (display order). Selected
  // ids no longer listed are dropped. With `extendingRange` and a listed
  // `anchor`, selects the ids from the anchor to `id` (added to the selection
  // when `additive`); otherwise `additive` toggles `id`, and a plain click
  // selects `id` alone.
  static std::set<std::string> clicking(const std::string& id, const std::vector<std::string>& ids,
                                        const std::set<std::string>& selected,
                                        const std::optional<std::string>& anchor,
                                        bool extendingRange, bool additive);
};

}  // namespace stowlet
