/*
 * Maps the listed ids to positions, prunes the selection to them, then picks the result by
 * modifier: range first, then toggle, then single. A click on an unlisted id returns just the
 * pruned selection.
 */
#include "presentation/ItemSelection.h"

#include <algorithm>
#include <unordered_map>

namespace stowlet {

std::set<std::string> ItemSelection::clicking(const std::string& id,
                                              const std::vector<std::string>& ids,
                                              const std::set<std::string>& selected,
                                              const std::optional<std::string>& anchor,
                                              bool extendingRange, bool additive) {
  // Positions of first occurrences.
  std::unordered_map<std::string_view, std::size_t> positions;
  positions.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) positions.try_emplace(ids[i], i);

  std::set<std::string> current;
  for (const std::string& selectedId : selected) {
    if (positions.contains(selectedId)) current.insert(selectedId);
  }

  const auto clicked = positions.find(id);
  if (clicked == positions.end()) return current;

  // A missing or unlisted anchor falls through to the toggle or plain click below.
  if (extendingRange && anchor) {
    if (const auto anchored = positions.find(*anchor); anchored != positions.end()) {
      const std::size_t first = std::min(clicked->second, anchored->second);
      const std::size_t last = std::max(clicked->second, anchored->second);
      // The range's end is exclusive, hence the + 1: clicking position 1 with the anchor at 3
      // takes 1, 2 and 3.
      std::set<std::string> range(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                  ids.begin() + static_cast<std::ptrdiff_t>(last) + 1);
      if (!additive) return range;
      current.merge(range);
      return current;
    }
  }
  if (additive) {
    // erase returns 0 when the id was not selected, so only then is it added.
    if (current.erase(id) == 0) current.insert(id);
    return current;
  }
  return {id};
}

}  // namespace stowlet
