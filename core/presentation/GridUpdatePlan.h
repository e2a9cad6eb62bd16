// Row deletions and insertions that carry the board's grid from one list of
// item ids to the next, or no plan when the change is too large to animate
// and the grid should reload. An immutable value.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace stowlet {

class GridUpdatePlan {
 public:
  // Largest replaced block (old ids and new ids alike) still animated.
  static constexpr std::size_t limit = 400;

  GridUpdatePlan(std::vector<int> deletions, std::vector<int> insertions);

  // The plan from `oldIds` to `newIds`, or nullopt when the grid should reload.
  static std::optional<GridUpdatePlan> make(const std::vector<std::string>& oldIds,
                                            const std::vector<std::string>& newIds);

  const std::vector<int>& deletions() const { return deletions_; }    // old positions, ascending
  const std::vector<int>& insertions() const { return insertions_; }  // new positions, ascending
  bool isEmpty() const { return deletions_.empty() && insertions_.empty(); }

  bool operator==(const GridUpdatePlan&) const = default;

 private:
  std::vector<int> deletions_;
  std::vector<int> insertions_;
};

}  // namespace stowlet
