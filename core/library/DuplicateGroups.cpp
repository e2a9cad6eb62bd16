/*
 * Copies the stored picture hashes out of the database, then compares them with the store
 * released. duplicateGroups numbers the items, joins the numbers of items with near pictures in a
 * union-find, and gathers each set under its root. similarItems looks up one item's pictures only
 * and follows no chains. Both rely on a position in the index being the position of the same
 * picture in the copied list.
 */
#include "library/DuplicateGroups.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_map>

#include "library/HashIndex.h"

namespace stowlet {
namespace {

std::vector<PictureHash> storedHashes(LibraryStore& store) {
  LibraryStore::Session session = store.lock();
  return PictureTable(session).allHashes();
}

HashIndex indexOf(const std::vector<PictureHash>& pictures) {
  std::vector<std::uint64_t> hashes;
  hashes.reserve(pictures.size());
  for (const PictureHash& picture : pictures) hashes.push_back(picture.hash);
  return HashIndex(std::move(hashes));
}

// Union-find over item numbers. A set's root is its lowest number, because join hangs the higher
// root under the lower; find shortens the path as it climbs.
struct Sets {
  std::vector<std::uint32_t> parent;
  explicit Sets(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
  std::uint32_t find(std::uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  void join(std::uint32_t x, std::uint32_t y) {
    x = find(x);
    y = find(y);
    if (x != y) parent[std::max(x, y)] = std::min(x, y);
  }
};

}  // namespace

std::vector<DuplicateGroup> duplicateGroups(LibraryStore& store, int distance) {
  const std::vector<PictureHash> pictures = storedHashes(store);
  const HashIndex index = indexOf(pictures);
  // Items by number; pictures arrive ordered by item.
  std::vector<std::uint32_t> itemOf(pictures.size());
  std::vector<std::string> items;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    // Only the last id is compared, so an item's pictures must be adjacent; a split run would give
    // one item two numbers.
    if (items.empty() || items.back() != pictures[i].itemID) items.push_back(pictures[i].itemID);
    itemOf[i] = static_cast<std::uint32_t>(items.size() - 1);
  }
  Sets sets(items.size());
  std::vector<int> widest(items.size(), 0);
  std::vector<char> linked(pictures.size(), 0);
  std::vector<std::uint32_t> found;
  for (std::uint32_t i = 0; i < pictures.size(); ++i) {
    found.clear();
    index.within(pictures[i].hash, distance, found);
    for (const std::uint32_t j : found) {
      // The query picture itself comes back at 0 bits, and other pictures of its item may too;
      // neither links anything.
      if (itemOf[j] == itemOf[i]) continue;
      // Links chain: with A and B 4 bits apart and B and C 9 apart, all three share a group of
      // distance 9, though A and C may differ in 13.
      sets.join(itemOf[i], itemOf[j]);
      linked[i] = linked[j] = 1;
      const int bits = hashDistance(pictures[i].hash, pictures[j].hash);
      // Only i's side is recorded here; the same pair comes up again with j as the query.
      widest[itemOf[i]] = std::max(widest[itemOf[i]], bits);
    }
  }
  std::map<std::uint32_t, DuplicateGroup> groups;
  for (std::uint32_t item = 0; item < items.size(); ++item) {
    // Items linked to nothing form groups of one here, which the size check below drops.
    DuplicateGroup& group = groups[sets.find(item)];
    group.itemIDs.push_back(items[item]);
    group.distance = std::max(group.distance, widest[item]);
  }
  for (std::uint32_t i = 0; i < pictures.size(); ++i) {
    if (linked[i]) groups[sets.find(itemOf[i])].pictures.push_back(pictures[i]);
  }
  std::vector<DuplicateGroup> result;
  for (auto& [root, group] : groups) {
    if (group.itemIDs.size() > 1) result.push_back(std::move(group));
  }
  std::stable_sort(result.begin(), result.end(), [](const auto& x, const auto& y) {
    if (x.itemIDs.size() != y.itemIDs.size()) return x.itemIDs.size() > y.itemIDs.size();
    return x.itemIDs.front() < y.itemIDs.front();
  });
  return result;
}

std::vector<std::string> similarItems(LibraryStore& store, const std::string& itemID,
                                      int distance) {
  const std::vector<PictureHash> pictures = storedHashes(store);
  const HashIndex index = indexOf(pictures);
  std::unordered_map<std::string, int> nearest;
  std::vector<std::uint32_t> found;
  for (const PictureHash& own : pictures) {
    if (own.itemID != itemID) continue;
    found.clear();
    index.within(own.hash, distance, found);
    for (const std::uint32_t j : found) {
      if (pictures[j].itemID == itemID) continue;
      const int bits = hashDistance(own.hash, pictures[j].hash);
      auto [entry, added] = nearest.try_emplace(pictures[j].itemID, bits);
      // An item with several near pictures counts at its closest pair.
      if (!added) entry->second = std::min(entry->second, bits);
    }
  }
  std::vector<std::pair<int, std::string>> order;
  for (const auto& [id, bits] : nearest) order.emplace_back(bits, id);
  // Sorting by bits and then id keeps ties independent of the hash map's order.
  std::sort(order.begin(), order.end());
  std::vector<std::string> ids;
  for (auto& [bits, id] : order) ids.push_back(std::move(id));
  return ids;
}

}  // namespace stowlet
