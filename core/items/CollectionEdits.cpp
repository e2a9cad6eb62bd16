// Collections, favourites, trash, the main board, tags and notes. Every edit
// reads the item, changes its record and writes it back whole in a
// transaction, so the JSON, the copied columns, the search row and the
// memberships change together.
#include <algorithm>
#include <charconv>
#include <system_error>
#include <unordered_set>

#include "database/LibraryStore.h"
#include "support/Graphemes.h"
#include "support/StowletError.h"
#include "support/Text.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

// Limits count graphemes, except kTagsPerItem, which counts tags. An overlong collection name is
// refused and an overlong tag skipped, while titles and notes are cut to length.
constexpr std::size_t kCollectionNameLimit = 160;
constexpr std::size_t kTagLimit = 80;
constexpr std::size_t kTagsPerItem = 100;
constexpr std::size_t kTitleLimit = 2000;
constexpr std::size_t kNotesLimit = 200000;

// Measures the name after trimming, so surrounding blanks do not count; nullopt means it is blank
// or too long.
std::optional<std::string> collectionName(const std::string& name) {
  std::string clean = trimmed(name);
  if (clean.empty() || exceedsGraphemes(clean, kCollectionNameLimit)) return std::nullopt;
  return clean;
}

std::int64_t readCount(const std::string& text) {
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number that fits: "12" gives 12, but "12x" or an empty text gives 0.
  return (ec == std::errc() && ptr == text.data() + text.size()) ? value : 0;
}

void removeAll(std::vector<std::string>& values, const std::string& value) {
  values.erase(std::remove(values.begin(), values.end(), value), values.end());
}

bool contains(const std::vector<std::string>& values, const std::string& value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

std::vector<LibraryCollection> LibraryStore::collections() {
  std::lock_guard lock(mutex_);
  return collectionsLocked();
}

// Expects mutex_ to be held, as do the other methods here whose names end in Locked.
std::vector<LibraryCollection> LibraryStore::collectionsLocked() {
  std::vector<LibraryCollection> result;
  // The trashed test sits in the join, not in a WHERE clause, so a collection that is empty or
  // holds only trashed items is still listed. COUNT(i.id) skips the null rows: three members with
  // one in the trash count as 2.
  for (const SQLRow& row : db_.rows(
           "SELECT c.id,c.name,COUNT(i.id) FROM collections c LEFT JOIN memberships m ON "
           "m.collection_id=c.id LEFT JOIN items i ON i.id=m.item_id AND i.trashed IS NULL GROUP "
           "BY c.id ORDER BY c.name COLLATE NOCASE")) {
    result.push_back(LibraryCollection{row[0], row[1], readCount(row[2])});
  }
  return result;
}

LibraryCollection LibraryStore::createCollection(const std::string& name) {
  std::lock_guard lock(mutex_);
  return createCollectionLocked(name);
}

// Returns the existing collection when the name differs only in ASCII case, and keeps its stored
// spelling. The count is 0 in either case, not a tally of members.
LibraryCollection LibraryStore::createCollectionLocked(const std::string& name) {
  const auto clean = collectionName(name);
  if (!clean) throw StowletError("Use a collection name between 1 and 160 characters.");
  const auto rows =
      db_.rows("SELECT id,name FROM collections WHERE name=? COLLATE NOCASE", {*clean});
  if (!rows.empty()) return LibraryCollection{rows.front()[0], rows.front()[1], 0};
  const std::string id = makeUUID();
  db_.execute("INSERT INTO collections(id,name) VALUES(?,?)", {id, *clean});
  return LibraryCollection{id, *clean, 0};
}

LibraryCollection LibraryStore::createCollection(const std::string& name, const ItemIDs& moving,
                                                 const std::optional<std::string>& from) {
  std::lock_guard lock(mutex_);
  // Creation and move share one transaction, so a move that throws does not leave the new
  // collection behind.
  return db_.transaction([&] {
    LibraryCollection collection = createCollectionLocked(name);
    moveItems(moving, collection.id, from);
    return collection;
  });
}

void LibraryStore::renameCollection(const std::string& id, const std::string& name) {
  const auto clean = collectionName(name);
  if (!clean) throw StowletError("Enter a collection name.");
  std::lock_guard lock(mutex_);
  db_.execute("UPDATE collections SET name=? WHERE id=?", {*clean, id});
}

// Membership is also recorded in each item's collectionIDs, so the member records are rewritten
// before the collection row goes; both happen in one transaction.
void LibraryStore::deleteCollection(const std::string& id) {
  std::lock_guard lock(mutex_);
  std::vector<LibraryItem> members;
  for (const SQLRow& row :
       db_.rows("SELECT item_id FROM memberships WHERE collection_id=?", {id})) {
    if (auto member = itemLocked(row.front())) members.push_back(std::move(*member));
  }
  db_.transaction([&] {
    for (LibraryItem& member : members) {
      if (!contains(member.collectionIDs, id)) continue;
      removeAll(member.collectionIDs, id);
      // An item that leaves its last collection returns to the main board; otherwise it would be
      // in no collection and hidden from the board as well.
      if (member.collectionIDs.empty()) member.boardHiddenAt.reset();
      write(member, false);
    }
    db_.execute("DELETE FROM collections WHERE id=?", {id});
  });
}

void LibraryStore::setFavourite(const ItemIDs& ids, bool value) {
  updateItems(ids, [value](LibraryItem& item) { item.isFavourite = value; });
}

void LibraryStore::setTrashed(const ItemIDs& ids, bool value) {
  // Read once, so all items of one call carry the same time.
  const double time = clock_();
  updateItems(ids, [&](LibraryItem& item) {
    item.trashedAt = value ? std::optional<double>(time) : std::nullopt;
  });
}

void LibraryStore::setBoardVisible(const ItemIDs& ids, bool value) {
  const double time = clock_();
  updateItems(ids, [&](LibraryItem& item) {
    item.boardHiddenAt = value ? std::nullopt : std::optional<double>(time);
  });
}

// Run before items are changed, so that no record comes to list a collection that does not exist.
void LibraryStore::requireCollection(const std::string& id) {
  if (db_.rows("SELECT id FROM collections WHERE id=?", {id}).empty()) {
    throw StowletError("This collection no longer exists.");
  }
}

void LibraryStore::assign(const ItemIDs& ids, const std::string& collectionID, bool add) {
  std::lock_guard lock(mutex_);
  requireCollection(collectionID);
  updateItemsLocked(ids, [&](LibraryItem& item) {
    // Removing first keeps the id from appearing twice. Adding an item to a collection it is
    // already in therefore moves that id to the end of its list.
    removeAll(item.collectionIDs, collectionID);
    if (add) {
      item.collectionIDs.push_back(collectionID);
    } else if (item.collectionIDs.empty()) {
      // As in deleteCollection, an item left without collections shows on the board again.
      item.boardHiddenAt.reset();
    }
  });
}

void LibraryStore::move(const ItemIDs& ids, const std::string& to,
                        const std::optional<std::string>& from) {
  std::lock_guard lock(mutex_);
  db_.transaction([&] { moveItems(ids, to, from); });
}

// Needs mutex_ held and a transaction open, which both callers provide. An item in A and B moved
// from A to C ends in B and C; with no source given it ends in A, B and C. Missing and trashed
// items are skipped.
void LibraryStore::moveItems(const ItemIDs& ids, const std::string& to,
                             const std::optional<std::string>& from) {
  requireCollection(to);
  const double time = clock_();
  for (const std::string& id : ids) {
    std::optional<LibraryItem> item = itemLocked(id);
    if (!item || item->trashedAt) continue;
    // When source and target are the same, the id keeps its place in the list.
    if (from && *from != to) removeAll(item->collectionIDs, *from);
    if (!contains(item->collectionIDs, to)) item->collectionIDs.push_back(to);
    // Moving hides the item from the main board, even if it was already in the target collection.
    item->boardHiddenAt = time;
    write(*item, false);
  }
}

void LibraryStore::addTags(const ItemIDs& ids, const std::vector<std::string>& tags) {
  updateItems(ids, [&](LibraryItem& item) {
    std::vector<std::string> combined = item.tags;
    // Stored tags come first, so they keep their spelling against a new tag that differs only in
    // case, and new tags are the ones dropped once the item has 100.
    combined.insert(combined.end(), tags.begin(), tags.end());
    item.tags = normalizedTags(combined);
  });
}

// Replaces title, tags and notes together, so an empty list clears the tags. An unknown id is
// ignored without an error.
void LibraryStore::updateMetadata(const std::string& id, const std::string& title,
                                  const std::vector<std::string>& tags, const std::string& notes) {
  std::lock_guard lock(mutex_);
  std::optional<LibraryItem> item = itemLocked(id);
  if (!item) return;
  item->title = graphemePrefix(title, kTitleLimit);
  item->tags = normalizedTags(tags);
  item->notes = graphemePrefix(notes, kNotesLimit);
  db_.transaction([&] { write(*item, false); });
}

void LibraryStore::removeTags(const ItemIDs& ids, const std::vector<std::string>& tags) {
  std::unordered_set<std::string> removing;
  // Requested tags are trimmed and lowercased to match; stored ones are only lowercased, since
  // normalizedTags has already trimmed what it keeps.
  for (const std::string& tag : tags) removing.insert(lowercased(trimmed(tag)));
  updateItems(ids, [&](LibraryItem& item) {
    std::erase_if(item.tags,
                  [&](const std::string& tag) { return removing.contains(lowercased(tag)); });
  });
}

// Changes only the fields given: nullopt leaves a field as it is, while an empty string clears it.
// Tags are not touched.
void LibraryStore::updateMetadata(const std::string& id, const std::optional<std::string>& title,
                                  const std::optional<std::string>& notes) {
  std::lock_guard lock(mutex_);
  std::optional<LibraryItem> item = itemLocked(id);
  if (!item) return;
  if (title) item->title = graphemePrefix(*title, kTitleLimit);
  if (notes) item->notes = graphemePrefix(*notes, kNotesLimit);
  db_.transaction([&] { write(*item, false); });
}

// Keeps the first spelling of each tag in the order given: " Art ", "art", "" and "Ink" become
// "Art" and "Ink". Blank, overlong and repeated tags do not use up the limit of 100.
std::vector<std::string> LibraryStore::normalizedTags(const std::vector<std::string>& tags) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (const std::string& tag : tags) {
    std::string clean = trimmed(tag);
    if (clean.empty() || exceedsGraphemes(clean, kTagLimit)) continue;
    if (!seen.insert(lowercased(clean)).second) continue;
    kept.push_back(std::move(clean));
    if (kept.size() == kTagsPerItem) break;
  }
  return kept;
}

void LibraryStore::permanentlyDelete(const ItemIDs& ids) {
  std::lock_guard lock(mutex_);
  for (const std::string& id : ids) {
    const std::optional<LibraryItem> item = itemLocked(id);
    // Only items already in the trash can be deleted for good; other ids are passed over.
    if (!item || !item->trashedAt) continue;
    // Each item has its own transaction, so a failure leaves the earlier items deleted. The rows
    // go before the files: if removing files fails, no record is left pointing at them.
    db_.transaction([&] {
      db_.execute("DELETE FROM item_search WHERE item_id=?", {id});
      db_.execute("DELETE FROM items WHERE id=?", {id});
    });
    cache_.erase(id);
    for (const char* folder : {"originals/", "thumbnails/", "previews/"}) {
      const fs::path location = paths_.resolve(folder + id);
      // symlink_status looks at the entry itself, so a link whose target is gone is still found,
      // and remove_all deletes a link without following it.
      if (fs::exists(fs::symlink_status(location))) fs::remove_all(location);
    }
  }
}

}  // namespace stowlet
