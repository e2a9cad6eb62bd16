// Everything the board asks of the library, in one place: pages of the
// listing, one item, edits, collections, the inbox, disk use, imports and
// exports. The board's server calls nothing else in the store, so a change of
// the store's interface touches only BoardLibrary.cpp. Safe to call from
// several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "board/BoardQuery.h"
#include "items/LibraryCollection.h"
#include "items/LibraryItem.h"
#include "maintenance/StorageUsage.h"

namespace stowlet {

class LibraryStore;
class LibraryPaths;
class SQLiteDatabase;
struct BoardSortKey;

using BoardIDs = std::set<std::string>;

// Items outside the trash, favourites among them, and items in the trash.
struct BoardCounts {
  std::int64_t items = 0;
  std::int64_t favourites = 0;
  std::int64_t trash = 0;
};

// One capture that failed, with the reason the last attempt gave.
struct InboxFailure {
  std::string requestID;
  std::string url;
  std::string error;
  std::int64_t attempts = 0;
  double updated = 0;
  // When the processor will try again on its own; absent once it has given up.
  std::optional<double> nextAttempt;
};

struct BoardInbox {
  std::int64_t waiting = 0;
  std::int64_t processing = 0;
  std::int64_t failed = 0;
  std::int64_t done = 0;
  std::vector<InboxFailure> failures;  // newest first, at most 50
  std::vector<std::string> processingURLs;
};

class BoardLibrary {
 public:
  // Opens (or creates) the library at `root`.
  explicit BoardLibrary(const std::filesystem::path& root);
  ~BoardLibrary();
  BoardLibrary(const BoardLibrary&) = delete;
  BoardLibrary& operator=(const BoardLibrary&) = delete;

  const LibraryPaths& paths() const;

  // ---- Reading ----
  // One page of the query's listing. Throws StowletError for a cursor that
  // belongs to another sort or is damaged.
  BoardPage page(const BoardQuery& query);
  std::optional<LibraryItem> item(const std::string& id);
  // The items among `ids` that exist, in no particular order.
  std::vector<LibraryItem> items(const BoardIDs& ids);
  std::vector<LibraryCollection> collections();
  BoardCounts counts();
  BoardInbox inbox();
  // Text that changes whenever anyone (this process, `stowlet process`,
  // another program) commits a change to the library; cheap to ask often.
  std::string changeStamp();
  StorageUsage usage();
  std::optional<std::uint64_t> diskCapacity();

  // ---- Edits; ids of items that do not exist are skipped ----
  void setFavourite(const BoardIDs& ids, bool value);
  void setTrashed(const BoardIDs& ids, bool value);
  void setBoardVisible(const BoardIDs& ids, bool value);
  void addTags(const BoardIDs& ids, const std::vector<std::string>& tags);
  // Changes the fields given and keeps the others; false when the item is gone.
  bool updateMetadata(const std::string& id, const std::optional<std::string>& title,
                      const std::optional<std::vector<std::string>>& tags,
                      const std::optional<std::string>& notes);
  // Deletes the trashed items among `ids` for good; the number deleted.
  std::size_t permanentlyDelete(const BoardIDs& ids);

  // ---- Collections ----
  LibraryCollection createCollection(const std::string& name);
  // Refuses a name another collection has (in any letter case).
  void renameCollection(const std::string& id, const std::string& name);
  void deleteCollection(const std::string& id);
  void assign(const BoardIDs& ids, const std::string& collectionID, bool add);
  void move(const BoardIDs& ids, const std::string& to, const std::optional<std::string>& from);

  // ---- Inbox and media ----
  void retryFailed();
  void retryMedia(const std::string& id);

  // ---- Files ----
  // Imports one uploaded file; false when its bytes were already there.
  bool importFile(const std::filesystem::path& file,
                  const std::optional<std::string>& collectionID);
  void exportTo(const std::filesystem::path& folder);

 private:
  // A page in the publication order, which no index serves: the whole query
  // is listed and sliced after `after`.
  BoardPage slicedPage(const BoardQuery& query, const std::optional<BoardSortKey>& after,
                       std::size_t limit);

  std::unique_ptr<LibraryStore> store_;
  // A second connection for what the store does not offer (counts, the
  // inbox's rows, the change stamp); guarded by readerMutex_.
  std::mutex readerMutex_;
  std::unique_ptr<SQLiteDatabase> reader_;
};

}  // namespace stowlet
