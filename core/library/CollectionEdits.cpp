/*
 * Carries out the user's edits to collections and to the items in them. Methods hold one session
 * from reading a record to writing it back, or leave that to updateItems; the overloads that take
 * a session work inside the caller's, which lets creating a collection and moving items into it
 * share a transaction. Membership is edited in the item's own collectionIDs, and boardHiddenAt
 * follows it: a move takes the item off the board, and leaving its last collection puts it back.
 */
#include "library/CollectionEdits.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "capture/CaptureLimits.h"
#include "database/CollectionTable.h"
#include "database/ItemUpdates.h"
#include "files/LibraryPaths.h"
#include "items/LibraryItem.h"
#include "items/Tags.h"
#include "support/ControlCharacters.h"
#include "support/Graphemes.h"
#include "support/StowletError.h"
#include "support/Text.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

constexpr std::size_t kCollectionNameLimit = limits::kCollectionNameLength;
constexpr std::size_t kTitleLimit = limits::kEditedTitleLength;
constexpr std::size_t kNotesLimit = limits::kNotesLength;

// Returns the trimmed name, or nullopt when it is blank or too long. A long name is refused, not
// cut as titles and notes are.
std::optional<std::string> collectionName(const std::string& name) {
  std::string clean = trimmed(name);
  if (clean.empty() || exceedsGraphemes(clean, kCollectionNameLimit)) return std::nullopt;
  return clean;
}

void removeAll(std::vector<std::string>& values, const std::string& value) {
  values.erase(std::remove(values.begin(), values.end(), value), values.end());
}

bool contains(const std::vector<std::string>& values, const std::string& value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

std::string tooManyTags(const std::string& id) {
  return "An item keeps at most " + std::to_string(limits::kTagsPerItem) + " tags; " +
         id.substr(0, 8) + " would have more, so no tags were added.";
}

// Called before any item is changed, so that no record is given the id of a collection that is
// gone.
void requireCollection(LibraryStore::Session& session, const std::string& id) {
  if (!CollectionTable(session).exists(id)) {
    throw StowletError("This collection no longer exists.");
  }
}

}  // namespace

std::vector<LibraryCollection> CollectionEdits::collections() {
  auto session = store_.lock();
  return collections(session);
}

std::vector<LibraryCollection> CollectionEdits::collections(LibraryStore::Session& session) {
  return CollectionTable(session).all();
}

LibraryCollection CollectionEdits::createCollection(const std::string& name) {
  auto session = store_.lock();
  return createCollection(session, name);
}

LibraryCollection CollectionEdits::createCollection(LibraryStore::Session& session,
                                                    const std::string& name) {
  const auto clean = collectionName(name);
  if (!clean) throw StowletError("Use a collection name between 1 and 160 characters.");
  CollectionTable table(session);
  // A name already in use yields the existing collection instead of a second one, so callers may
  // get back an id that already has members.
  if (std::optional<LibraryCollection> existing = table.named(*clean)) return *existing;
  const std::string id = makeUUID();
  table.insert(id, *clean);
  return LibraryCollection{id, *clean, 0};
}

LibraryCollection CollectionEdits::createCollection(const std::string& name, const ItemIDs& moving,
                                                    const std::optional<std::string>& from) {
  auto session = store_.lock();
  LibraryCollection collection;
  // One transaction covers both steps, and moveItems finds the new collection because it runs in
  // the same session.
  session.transaction([&] {
    collection = createCollection(session, name);
    moveItems(session, moving, collection.id, from);
  });
  return collection;
}

void CollectionEdits::renameCollection(const std::string& id, const std::string& name) {
  const auto clean = collectionName(name);
  if (!clean) throw StowletError("Enter a collection name.");
  auto session = store_.lock();
  CollectionTable(session).rename(id, *clean);
}

void CollectionEdits::deleteCollection(const std::string& id) {
  auto session = store_.lock();
  CollectionTable table(session);
  std::vector<LibraryItem> members;
  // Members are loaded before the table entry goes, since that table is what names them; an id
  // without a record is skipped.
  for (const std::string& memberID : table.memberIDs(id)) {
    if (auto member = session.item(memberID)) members.push_back(std::move(*member));
  }
  session.transaction([&] {
    for (LibraryItem& member : members) {
      // The record decides: a member whose own list lacks the collection is not rewritten.
      if (!contains(member.collectionIDs, id)) continue;
      removeAll(member.collectionIDs, id);
      // Without this, an item left in no collection would also stay off the board.
      if (member.collectionIDs.empty()) member.boardHiddenAt.reset();
      session.write(member, false);
    }
    table.remove(id);
  });
}

void CollectionEdits::setFavourite(const ItemIDs& ids, bool value) {
  updateItems(store_, ids, [value](LibraryItem& item) { item.isFavourite = value; });
}

void CollectionEdits::setTrashed(const ItemIDs& ids, bool value) {
  // Read once, so that all items of one call carry the same time.
  const double time = store_.time();
  updateItems(store_, ids, [&](LibraryItem& item) {
    item.trashedAt = value ? std::optional<double>(time) : std::nullopt;
  });
}

void CollectionEdits::setBoardVisible(const ItemIDs& ids, bool value) {
  const double time = store_.time();
  updateItems(store_, ids, [&](LibraryItem& item) {
    item.boardHiddenAt = value ? std::nullopt : std::optional<double>(time);
  });
}

void CollectionEdits::assign(const ItemIDs& ids, const std::string& collectionID, bool add) {
  auto session = store_.lock();
  requireCollection(session, collectionID);
  updateItems(session, ids, [&](LibraryItem& item) {
    // Removing first also serves adding: the id cannot appear twice, and it ends up last in the
    // list. Unlike a move, adding leaves the item's place on the board as it was.
    removeAll(item.collectionIDs, collectionID);
    if (add) {
      item.collectionIDs.push_back(collectionID);
    } else if (item.collectionIDs.empty()) {
      item.boardHiddenAt.reset();
    }
  });
}

void CollectionEdits::move(const ItemIDs& ids, const std::string& to,
                           const std::optional<std::string>& from) {
  auto session = store_.lock();
  session.transaction([&] { moveItems(session, ids, to, from); });
}

// Opens no transaction of its own; both callers here wrap it in one. Without a source collection
// the item keeps all its memberships and gains the target.
void CollectionEdits::moveItems(LibraryStore::Session& session, const ItemIDs& ids,
                                const std::string& to, const std::optional<std::string>& from) {
  requireCollection(session, to);
  const double time = store_.time();
  for (const std::string& id : ids) {
    std::optional<LibraryItem> item = session.item(id);
    // Ids without a record and items in the trash are passed over without an error.
    if (!item || item->trashedAt) continue;
    // An item in A and B moved from A to C ends in B and C. When source and target are the same,
    // the membership stays and the item only leaves the board.
    if (from && *from != to) removeAll(item->collectionIDs, *from);
    if (!contains(item->collectionIDs, to)) item->collectionIDs.push_back(to);
    item->boardHiddenAt = time;
    session.write(*item, false);
  }
}

void CollectionEdits::addTags(const ItemIDs& ids, const std::vector<std::string>& tags) {
  // The item's own tags come first, so normalizedTags keeps their order and spelling over those of
  // the added ones.
  const auto combined = [&](const LibraryItem& item) {
    std::vector<std::string> all = item.tags;
    all.insert(all.end(), tags.begin(), tags.end());
    return all;
  };
  auto session = store_.lock();
  // Checked for every item before any is written: the edit is whole or none.
  for (const std::string& id : ids) {
    // With a limit of 100, an item holding 99 tags can take one new tag plus any repeats, but two
    // new ones stop the whole call. The session stays locked until the write, so the checked
    // records are the ones changed.
    const std::optional<LibraryItem> item = session.item(id);
    if (item && !withinTagLimit(combined(*item))) throw StowletError(tooManyTags(id));
  }
  updateItems(session, ids, [&](LibraryItem& item) { item.tags = normalizedTags(combined(item)); });
}

void CollectionEdits::updateMetadata(const std::string& id, const std::string& title,
                                     const std::vector<std::string>& tags,
                                     const std::string& notes) {
  auto session = store_.lock();
  std::optional<LibraryItem> item = session.item(id);
  if (!item) return;
  // Text beyond the limit is cut at a whole grapheme, so no visible character is split. Control
  // characters are stripped from the title only; notes keep theirs, line breaks included.
  item->title = graphemePrefix(withoutControlCharacters(title), kTitleLimit);
  // Tags beyond the limit are dropped silently here, whereas the overload taking a MetadataChange
  // refuses them.
  item->tags = normalizedTags(tags);
  item->notes = graphemePrefix(notes, kNotesLimit);
  session.persist(*item, false);
}

bool CollectionEdits::updateMetadata(const std::string& id, const MetadataChange& change) {
  // Needs only the given tags, as they replace the old ones, so it runs before the lock is taken
  // and before anything changes.
  if (change.tags && !withinTagLimit(*change.tags)) throw StowletError(tooManyTags(id));
  auto session = store_.lock();
  std::optional<LibraryItem> item = session.item(id);
  // Tells the caller that the id has no record; fields absent from the change keep their values.
  if (!item) return false;
  if (change.title)
    item->title = graphemePrefix(withoutControlCharacters(*change.title), kTitleLimit);
  if (change.tags) item->tags = normalizedTags(*change.tags);
  if (change.notes) item->notes = graphemePrefix(*change.notes, kNotesLimit);
  session.persist(*item, false);
  return true;
}

void CollectionEdits::removeTags(const ItemIDs& ids, const std::vector<std::string>& tags) {
  std::unordered_set<std::string> removing;
  // Brought to the form normalizedTags compares by, so " Art " removes a stored "art". Stored tags
  // are only lower-cased below, because the edits here already store them trimmed.
  for (const std::string& tag : tags) removing.insert(lowercased(trimmed(tag)));
  updateItems(store_, ids, [&](LibraryItem& item) {
    std::erase_if(item.tags,
                  [&](const std::string& tag) { return removing.contains(lowercased(tag)); });
  });
}

void CollectionEdits::updateMetadata(const std::string& id, const std::optional<std::string>& title,
                                     const std::optional<std::string>& notes) {
  auto session = store_.lock();
  std::optional<LibraryItem> item = session.item(id);
  if (!item) return;
  if (title) item->title = graphemePrefix(withoutControlCharacters(*title), kTitleLimit);
  if (notes) item->notes = graphemePrefix(*notes, kNotesLimit);
  session.persist(*item, false);
}

void CollectionEdits::permanentlyDelete(const ItemIDs& ids) {
  auto session = store_.lock();
  for (const std::string& id : ids) {
    const std::optional<LibraryItem> item = session.item(id);
    // Only items already in the trash can be deleted for good; other ids are skipped.
    if (!item || !item->trashedAt) continue;
    // The record goes before its files: if removing a folder fails, files without an item remain
    // rather than an item without its files.
    session.erase(id);
    for (const char* folder : {"originals/", "thumbnails/", "previews/", "snapshots/"}) {
      const fs::path location = store_.paths().resolve(folder + id);
      // symlink_status looks at the entry itself, so a link whose target is missing is still
      // found; remove_all then deletes the link, not what it points to.
      if (fs::exists(fs::symlink_status(location))) fs::remove_all(location);
    }
  }
}

}  // namespace stowlet
