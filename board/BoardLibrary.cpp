// The board's only door into the store. Pages in the orders the store keeps
// indexes for come from its page-wise listing; the publication order, which
// lives only in the records, lists the whole query and slices it at the
// cursor's keyset position. Either way a cursor is the sort key and id of the
// last item shown.
#include "board/BoardLibrary.h"

#include <algorithm>
#include <charconv>

#include "board/BoardCursor.h"
#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "database/SQLiteDatabase.h"
#include "ingest/MediaRetry.h"
#include "library/CollectionEdits.h"
#include "library/LibraryListing.h"
#include "library/ListingCursor.h"
#include "maintenance/StorageUsage.h"
#include "support/NumberText.h"
#include "support/StowletError.h"
#include "support/Text.h"
#include "transfer/FileImport.h"
#include "transfer/LibraryExport.h"

namespace stowlet {
namespace {

// Attempts after which the inbox processor stops retrying a failed capture.
constexpr std::int64_t kMaximumAttempts = 6;

// Reads as far as the digits go and gives 0 when there is no number or it does not fit: "12" is
// 12, "12x" is also 12, and an empty text is 0.
std::int64_t integer(const std::string& text) {
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The collections table compares names as SQLite's NOCASE does: ASCII
// letters folded, every other character as it is.
std::string nocase(const std::string& text) {
  // Trimmed first, so " Art " and "art" count as the same name, while "É" and "é" stay different.
  std::string folded = trimmed(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// Text that is no number counts as 0, so one odd column does not fail a whole answer.
double number(const std::string& text) {
  try {
    return parseDouble(text);
  } catch (const std::invalid_argument&) {
    return 0;
  }
}

LibraryQuery storeQuery(const BoardQuery& query) {
  LibraryQuery result;
  result.filter = query.filter;
  result.collectionID = query.collectionID;
  result.search = query.search;
  switch (query.sort) {
    case BoardSort::oldest:
      result.sort = LibrarySort::oldest;
      break;
    case BoardSort::title:
      result.sort = LibrarySort::title;
      break;
    case BoardSort::captured:
    case BoardSort::published:
      // The publication order has no counterpart in the store. Its items may arrive in any order,
      // since slicedPage sorts them itself.
      result.sort = LibrarySort::newest;
      break;
  }
  // The store narrows what it can; the kind itself is checked item by item.
  if (query.kind == BoardKind::photo || query.kind == BoardKind::video) {
    // Photos and videos share one store filter, so a listing of photos may also receive videos and
    // has to drop them itself.
    result.content = LibraryContent::visuals;
  } else if (query.kind == BoardKind::text) {
    result.content = LibraryContent::textAndLinks;
  }
  return result;
}

// The store's position of a board key in the same order: newest first keeps
// negated times, and titles compare folded as the store's NOCASE does.
ListingCursor storePosition(LibrarySort sort, const BoardSortKey& key) {
  ListingCursor position;
  position.sort = sort;
  position.id = key.id;
  // A key of -200 under newest first stands for the capture time 200. The group and secondary
  // fields are not carried over because BoardSortKey::of leaves them at 0 for the orders the store
  // pages.
  position.captured = sort == LibrarySort::newest ? -key.primary : key.primary;
  position.text = key.text;
  return position;
}

}  // namespace

// The reader is a second connection to the same database file, which changeStamp depends on.
// Members are initialised in the order of their declaration, so store_ must be declared before
// reader_, whose path comes from it.
BoardLibrary::BoardLibrary(const std::filesystem::path& root)
    : store_(std::make_unique<LibraryStore>(root)),
      reader_(std::make_unique<SQLiteDatabase>(store_->paths().root() / "library.sqlite")) {}

// Defined here, where LibraryStore and SQLiteDatabase are complete types, as the unique_ptr
// members need in order to delete them.
BoardLibrary::~BoardLibrary() = default;

const LibraryPaths& BoardLibrary::paths() const {
  return store_->paths();
}

BoardPage BoardLibrary::page(const BoardQuery& query) {
  std::optional<BoardSortKey> after;
  if (query.cursor) {
    // A cursor made under another sort fails to decode, so it ends in an error instead of a page
    // from the wrong place.
    after = decodeCursor(query.sort, *query.cursor);
    if (!after) throw StowletError("This page position is out of date; load the board again.");
  }
  // A limit of 0 becomes 1. This also guarantees that a page with a successor has a last item to
  // make its cursor from.
  const std::size_t limit = std::clamp<std::size_t>(query.limit, 1, BoardQuery::kMaximumLimit);
  if (query.sort == BoardSort::published) return slicedPage(query, after, limit);

  const LibraryQuery listed = storeQuery(query);
  std::optional<ListingCursor> position;
  if (after) position = storePosition(listed.sort, *after);
  // Store pages one item longer than the board's, until one item more than
  // the page has passed the kind (another page follows) or the listing ends.
  LibraryListing listing(*store_);
  BoardPage page;
  bool more = false;
  // With a limit of 2 and kind photo, the store is asked for three items at a time. If it gives
  // photo, text, photo and then another photo, the first round fills the page and the second finds
  // the extra photo, which sets `more` without joining the page.
  while (!more) {
    ListingPage found = listing.pageAfter(listed, position, limit + 1);
    // The position follows the last item the store returned, not the last one kept, so items of
    // another kind are not read again. It must be taken before the loop below, which moves the
    // pointers out of found.items.
    if (found.next) position = ListingCursor::after(*found.items.back(), listed.sort);
    for (SharedItem& item : found.items) {
      if (query.kind && boardKind(*item) != *query.kind) continue;
      if (page.items.size() == limit) {
        more = true;
        break;
      }
      page.items.push_back(std::move(item));
    }
    if (!found.next) break;
  }
  if (more) {
    // The cursor comes from the last item kept, so the next page begins with the item that proved
    // there is more.
    page.nextCursor = encodeCursor(query.sort, BoardSortKey::of(*page.items.back(), query.sort));
  }
  return page;
}

BoardPage BoardLibrary::slicedPage(const BoardQuery& query,
                                   const std::optional<BoardSortKey>& after, std::size_t limit) {
  struct Keyed {
    BoardSortKey key;
    SharedItem item;
  };
  // Keys are computed once per item and kept beside it, because finding one may mean parsing a
  // date and the sort compares them repeatedly.
  std::vector<Keyed> listed;
  for (SharedItem& item : LibraryListing(*store_).items(storeQuery(query))) {
    if (query.kind && boardKind(*item) != *query.kind) continue;
    BoardSortKey key = BoardSortKey::of(*item, query.sort);
    // Drops what was already shown, including the cursor's own item, whose key is equal and not
    // greater. The id at the end of the key separates items with the same times.
    if (after && !(*after < key)) continue;
    listed.push_back({std::move(key), std::move(item)});
  }
  // Only the first `limit` in key order are wanted.
  const std::size_t kept = std::min(limit, listed.size());
  std::partial_sort(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(kept),
                    listed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  BoardPage page;
  for (std::size_t i = 0; i < kept; ++i) page.items.push_back(listed[i].item);
  // More items than were kept means that kept equals limit, which page() holds at 1 or above, so
  // kept - 1 is a valid index. With 120 matches and a limit of 50, the cursor is the key of
  // listed[49].
  if (listed.size() > kept) page.nextCursor = encodeCursor(query.sort, listed[kept - 1].key);
  return page;
}

std::optional<LibraryItem> BoardLibrary::item(const std::string& id) {
  return store_->item(id);
}

// Ids that no longer name an item are skipped, so the result can be shorter than the request.
std::vector<LibraryItem> BoardLibrary::items(const BoardIDs& ids) {
  std::vector<LibraryItem> found;
  for (const std::string& id : ids) {
    if (auto item = store_->item(id)) found.push_back(std::move(*item));
  }
  return found;
}

std::vector<LibraryCollection> BoardLibrary::collections() {
  return CollectionEdits(*store_).collections();
}

BoardCounts BoardLibrary::counts() {
  // The one reader connection is shared by the server's worker threads, so each use of it holds
  // this mutex.
  std::lock_guard lock(readerMutex_);
  // COUNT(trashed) counts the rows where the column is not NULL: of ten rows with three in the
  // trash, the first figure is 7 and the last is 3. SUM over an empty table is NULL, which
  // COALESCE turns into 0.
  const auto rows = reader_->rows(
      "SELECT COUNT(*)-COUNT(trashed),COALESCE(SUM(favourite=1 AND trashed IS NULL),0),"
      "COUNT(trashed) FROM items");
  BoardCounts counts;
  if (!rows.empty() && rows.front().size() == 3) {
    counts.items = integer(rows.front()[0]);
    counts.favourites = integer(rows.front()[1]);
    counts.trash = integer(rows.front()[2]);
  }
  return counts;
}

BoardInbox BoardLibrary::inbox() {
  // Read through the store before the reader is locked. The totals and the lists below are
  // therefore separate reads and can differ slightly if a capture changes state in between.
  const QueueStatus status = CaptureInbox(*store_).queueStatus();
  BoardInbox inbox;
  inbox.waiting = status.queued;
  inbox.processing = status.processing;
  inbox.failed = status.failed;
  inbox.done = status.delivered;
  std::lock_guard lock(readerMutex_);
  // Just the 50 most recently updated failures are listed, so inbox.failed can be larger than the
  // list.
  for (const SQLRow& row : reader_->rows(
           "SELECT request_id,json_extract(payload,'$.url'),error,attempts,updated,next_attempt "
           "FROM inbox WHERE state='failed' ORDER BY updated DESC LIMIT 50")) {
    InboxFailure failure;
    failure.requestID = row[0];
    failure.url = row[1];
    failure.error = row[2];
    failure.attempts = integer(row[3]);
    failure.updated = number(row[4]);
    // A fifth failure still shows when the next attempt is due; from the sixth on, the field keeps
    // its default because no further attempt follows.
    if (failure.attempts < kMaximumAttempts) failure.nextAttempt = number(row[5]);
    inbox.failures.push_back(std::move(failure));
  }
  for (const SQLRow& row :
       reader_->rows("SELECT json_extract(payload,'$.url') FROM inbox WHERE state='processing' "
                     "ORDER BY updated LIMIT 20")) {
    inbox.processingURLs.push_back(row[0]);
  }
  return inbox;
}

// The stamp has meaning only in comparison with earlier ones from this same connection. SQLite
// does not change it for commits made on the connection that asks, so it has to be read through
// reader_ and not through the store's own.
std::string BoardLibrary::changeStamp() {
  std::lock_guard lock(readerMutex_);
  // Changes whenever another connection (the store's own among them) commits.
  const auto rows = reader_->rows("PRAGMA data_version");
  return rows.empty() || rows.front().empty() ? std::string("0") : rows.front().front();
}

StorageUsage BoardLibrary::usage() {
  return storageUsage(store_->paths());
}

std::optional<std::uint64_t> BoardLibrary::diskCapacity() {
  return store_->paths().diskCapacity();
}

void BoardLibrary::setFavourite(const BoardIDs& ids, bool value) {
  // The edit object lives for this one call and works on the shared store, as in the other methods
  // that pass an edit on.
  CollectionEdits(*store_).setFavourite(ids, value);
}

void BoardLibrary::setTrashed(const BoardIDs& ids, bool value) {
  CollectionEdits(*store_).setTrashed(ids, value);
}

void BoardLibrary::setBoardVisible(const BoardIDs& ids, bool value) {
  CollectionEdits(*store_).setBoardVisible(ids, value);
}

void BoardLibrary::addTags(const BoardIDs& ids, const std::vector<std::string>& tags) {
  CollectionEdits(*store_).addTags(ids, tags);
}

bool BoardLibrary::updateMetadata(const std::string& id, const std::optional<std::string>& title,
                                  const std::optional<std::vector<std::string>>& tags,
                                  const std::optional<std::string>& notes) {
  const std::optional<LibraryItem> current = store_->item(id);
  if (!current) return false;
  // updateMetadata takes all three values, so those not given are filled from the current item. A
  // value that is given but empty counts as given and replaces the old one.
  CollectionEdits(*store_).updateMetadata(id, title.value_or(current->title),
                                          tags.value_or(current->tags),
                                          notes.value_or(current->notes));
  return true;
}

// Items outside the trash and unknown ids are passed over without an error. The result counts what
// was handed on for deletion: three ids, one of them not in the trash, give 2.
std::size_t BoardLibrary::permanentlyDelete(const BoardIDs& ids) {
  BoardIDs trashed;
  for (const std::string& id : ids) {
    const auto item = store_->item(id);
    if (item && item->trashedAt) trashed.insert(id);
  }
  CollectionEdits(*store_).permanentlyDelete(trashed);
  return trashed.size();
}

LibraryCollection BoardLibrary::createCollection(const std::string& name) {
  return CollectionEdits(*store_).createCollection(name);
}

void BoardLibrary::renameCollection(const std::string& id, const std::string& name) {
  const std::string wanted = nocase(name);
  bool known = false;
  for (const LibraryCollection& collection : CollectionEdits(*store_).collections()) {
    // The collection's own name is not compared, so "art" can be renamed to "Art". All the others
    // are checked before anything is written.
    if (collection.id == id) {
      known = true;
    } else if (nocase(collection.name) == wanted) {
      throw StowletError("Another collection already has this name.");
    }
  }
  if (!known) throw StowletError("This collection no longer exists.");
  // The name goes on as it was given; the trimmed and folded form served the comparison alone.
  CollectionEdits(*store_).renameCollection(id, name);
}

void BoardLibrary::deleteCollection(const std::string& id) {
  CollectionEdits(*store_).deleteCollection(id);
}

void BoardLibrary::assign(const BoardIDs& ids, const std::string& collectionID, bool add) {
  CollectionEdits(*store_).assign(ids, collectionID, add);
}

void BoardLibrary::move(const BoardIDs& ids, const std::string& to,
                        const std::optional<std::string>& from) {
  CollectionEdits(*store_).move(ids, to, from);
}

void BoardLibrary::retryFailed() {
  CaptureInbox(*store_).retryFailed();
}

void BoardLibrary::retryMedia(const std::string& id) {
  MediaRetry(*store_).retryMedia(id);
}

bool BoardLibrary::importFile(const std::filesystem::path& file,
                              const std::optional<std::string>& collectionID) {
  // The result is handed on unchanged, and an exception from the import passes through to the
  // caller, as it does in the neighbouring methods.
  return FileImport(*store_).importFile(file, collectionID);
}

void BoardLibrary::exportTo(const std::filesystem::path& folder) {
  LibraryExport(*store_).exportTo(folder);
}

}  // namespace stowlet
