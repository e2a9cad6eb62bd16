/*
 * Trims what the two id lists share at both ends, then describes the differing middles as
 * positions to delete or insert. A pure removal is tried first, then a pure insertion, then
 * replacing the whole middle if it is small enough. Positions from removals count from the start
 * of the middle, so make shifts them by the prefix length.
 */
#include "presentation/GridUpdatePlan.h"

#include <span>

namespace stowlet {
namespace {

using Ids = std::span<const std::string>;

// The positions in `from` whose removal leaves `remaining`, matching greedily
// from the start; nullopt when `remaining` is not `from` with ids taken out.
std::optional<std::vector<int>> removals(Ids from, Ids remaining) {
  if (from.size() < remaining.size()) return std::nullopt;
  std::vector<int> removed;
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (cursor < remaining.size() && from[i] == remaining[cursor]) {
      ++cursor;
    } else {
      removed.push_back(static_cast<int>(i));
    }
  }
  // Some id of `remaining` was not found in order. From [a, b, c], [a, c] gives {1}, but [c, a]
  // matches only c and fails.
  if (cursor != remaining.size()) return std::nullopt;
  return removed;
}

std::vector<int> shifted(std::vector<int> positions, std::size_t offset) {
  for (int& position : positions) position += static_cast<int>(offset);
  return positions;
}

std::vector<int> block(std::size_t start, std::size_t length) {
  std::vector<int> positions(length);
  for (std::size_t i = 0; i < length; ++i) positions[i] = static_cast<int>(start + i);
  return positions;
}

}  // namespace

GridUpdatePlan::GridUpdatePlan(std::vector<int> deletions, std::vector<int> insertions)
    : deletions_(std::move(deletions)), insertions_(std::move(insertions)) {}

std::optional<GridUpdatePlan> GridUpdatePlan::make(const std::vector<std::string>& oldIds,
                                                   const std::vector<std::string>& newIds) {
  std::size_t prefix = 0;
  while (prefix < oldIds.size() && prefix < newIds.size() && oldIds[prefix] == newIds[prefix]) {
    ++prefix;
  }
  std::size_t suffix = 0;
  // Leaving out the prefix keeps an id from being counted at both ends: [a, a] to [a] has prefix 1
  // and suffix 0, and deletes position 1.
  while (suffix < oldIds.size() - prefix && suffix < newIds.size() - prefix &&
         oldIds[oldIds.size() - 1 - suffix] == newIds[newIds.size() - 1 - suffix]) {
    ++suffix;
  }
  const Ids oldMiddle = Ids(oldIds).subspan(prefix, oldIds.size() - prefix - suffix);
  const Ids newMiddle = Ids(newIds).subspan(prefix, newIds.size() - prefix - suffix);

  // Equal lists also end here, with two empty middles and so an empty plan.
  if (auto removed = removals(oldMiddle, newMiddle)) {
    return GridUpdatePlan(shifted(std::move(*removed), prefix), {});
  }
  if (auto added = removals(newMiddle, oldMiddle)) {
    return GridUpdatePlan({}, shifted(std::move(*added), prefix));
  }
  if (oldMiddle.size() <= limit && newMiddle.size() <= limit) {
    return GridUpdatePlan(block(prefix, oldMiddle.size()), block(prefix, newMiddle.size()));
  }
  return std::nullopt;
}

}  // namespace stowlet
