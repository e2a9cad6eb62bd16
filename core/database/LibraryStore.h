// One open library: its folder, its database connection, the revision cache
// and every library operation. Safe to call from several threads: mutex_
// guards the connection, the cache and the capture-key state; operations
// release it while they wait on the network, files or parallel decoding.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/InboxFailure.h"
#include "database/QueueStatus.h"
#include "database/SQLiteDatabase.h"
#include "files/LibraryPaths.h"
#include "items/LibraryCounts.h"
#include "items/LibraryItem.h"
#include "items/LibraryQuery.h"
#include "maintenance/RepairPlan.h"
#include "media/MediaProcessor.h"
#include "net/MediaDownloader.h"
#include "support/Clock.h"
#include "transfer/ImportResult.h"
#include "transfer/TransferProgress.h"

namespace stowlet {

using ItemIDs = std::set<std::string>;

// What a save made of a capture: the item as stored, and whether an item with
// the capture's identity existed before.
struct SaveResult {
  LibraryItem item;
  bool duplicate = false;
};

class LibraryStore {
 public:
  // Opens or creates the library at `root`: its folders, library.sqlite, and
  // the schema migrated to the newest version. Throws the platform's error
  // when a folder cannot be made, StowletError for database failures.
  // `addressPolicy` decides which addresses the store's downloader may reach.
  explicit LibraryStore(const std::filesystem::path& root, Clock clock = now,
                        AddressPolicy addressPolicy = AddressPolicy{});
  ~LibraryStore();
  LibraryStore(const LibraryStore&) = delete;
  LibraryStore& operator=(const LibraryStore&) = delete;

  const LibraryPaths& paths() const { return paths_; }

  // The schema version of the open database.
  std::int64_t schemaVersion();

  // ---- Capture identity (pure; core/capture) ----
  static void validate(const CapturePayload& payload);
  static std::string dedupeKey(const CapturePayload& payload);
  static std::string captureKey(const CapturePayload& payload, const std::string& canonical);
  static std::optional<std::string> xPhotoID(const std::optional<std::string>& address);

  // ---- Capture inbox (core/database/CaptureInbox.cpp) ----
  // Validates and stores a capture; false when its request id was already there.
  bool enqueue(const CapturePayload& payload);
  // Claims the due row changed longest ago, all-or-nothing.
  std::optional<QueueEntry> claimNext();
  void finish(const QueueEntry& entry, const std::optional<std::string>& error, bool duplicate,
              bool partial);
  void retryFailed();
  QueueStatus queueStatus();
  bool captureExists(const CapturePayload& payload);
  std::optional<std::string> receipt(const std::string& requestID);
  std::optional<std::string> receiptResult(const std::string& requestID);
  // The failed captures, and those claimed by a processor that has not
  // finished them for longer than a claim may last, oldest change first.
  std::vector<InboxFailure> failures();
  // The captures claimNext would hand out now, one after another.
  std::int64_t dueCount();

  // ---- Items (core/items/ItemPersistence.cpp) ----
  std::optional<LibraryItem> item(const std::string& id);
  std::vector<LibraryItem> allItems();
  // Ids that begin with `prefix` (letter case as stored), in order, at most `limit`.
  std::vector<std::string> itemIDsStartingWith(const std::string& prefix, std::size_t limit);
  // Applies `change` to every existing item of `ids` in one transaction.
  void updateItems(const ItemIDs& ids, const std::function<void(LibraryItem&)>& change);
  // Writes one item (with its search row and memberships) in its own transaction.
  bool persist(const LibraryItem& item, bool inserting);

  // ---- Listing (core/items/LibraryQuery.cpp) ----
  // The matching items in the query's order, shared with the revision cache.
  std::vector<SharedItem> items(const LibraryQuery& query);
  std::vector<std::string> coverThumbnails(const std::string& collectionID, std::int64_t limit);
  // Items, favourites and trashed items, and collections.
  LibraryCounts counts();

  // ---- Collections and edits (core/items/CollectionEdits.cpp) ----
  std::vector<LibraryCollection> collections();
  LibraryCollection createCollection(const std::string& name);
  LibraryCollection createCollection(const std::string& name, const ItemIDs& moving,
                                     const std::optional<std::string>& from);
  void renameCollection(const std::string& id, const std::string& name);
  void deleteCollection(const std::string& id);
  void setFavourite(const ItemIDs& ids, bool value);
  void setTrashed(const ItemIDs& ids, bool value);
  void setBoardVisible(const ItemIDs& ids, bool value);
  void assign(const ItemIDs& ids, const std::string& collectionID, bool add);
  void move(const ItemIDs& ids, const std::string& to, const std::optional<std::string>& from);
  void addTags(const ItemIDs& ids, const std::vector<std::string>& tags);
  // Takes the tags off the items, letter case and surrounding space ignored.
  void removeTags(const ItemIDs& ids, const std::vector<std::string>& tags);
  void updateMetadata(const std::string& id, const std::string& title,
                      const std::vector<std::string>& tags, const std::string& notes);
  // Changes only the title or the notes given, within the same limits.
  void updateMetadata(const std::string& id, const std::optional<std::string>& title,
                      const std::optional<std::string>& notes);
  void permanentlyDelete(const ItemIDs& ids);
  static std::vector<std::string> normalizedTags(const std::vector<std::string>& tags);

  // ---- Capture ingestion (core/ingest) ----
  // Merges a capture into the item stored under its identity (or a new one),
  // writes it, then fetches its media, preview and avatar. Saves of one
  // identity run one after another; others run meanwhile.
  SaveResult saveCapture(const CapturePayload& payload);
  // Clears an item's failed or lost files and queues a capture that fetches
  // its media again.
  void retryMedia(const std::string& id);

  // ---- Maintenance (core/maintenance) ----
  // Drops copies of an X photo that have no file when another copy has one,
  // and all but the first among copies without files.
  static std::vector<Attachment> withoutBrokenCopies(const std::vector<Attachment>& attachments);

  // ---- Export and import (core/transfer) ----
  // Writes every item, every collection and each managed original once into
  // the new folder `to`, stowlet.json last. Holds mutex_ throughout, so the
  // export is one consistent picture; the library is only read. `progress`
  // hears of each item with mutex_ held, so it must not call the store.
  // (`export` is a C++ keyword.)
  void exportTo(const std::filesystem::path& to, const TransferProgress& progress = {});
  // Merges the export folder `from`: new ids, collections by name, files
  // copied in under new names, fresh thumbnails. A foreign or damaged
  // manifest stops it before anything is written; a failed item is listed
  // and the others go on. A stop request is honoured between items.
  ImportResult importExport(const std::filesystem::path& from, std::stop_token stop = {},
                            const TransferProgress& progress = {});
  // The files a selection stands for: files as given, folders walked for
  // their visible regular files; symbolic links are skipped.
  static std::vector<std::filesystem::path> expandImportURLs(
      const std::vector<std::filesystem::path>& urls, std::stop_token stop = {});
  // Digest and size of a regular file; refuses anything else.
  static ImportInspection inspectImport(const std::filesystem::path& url,
                                        std::stop_token stop = {});
  // Copies a file to `target`, making its folder first.
  static void copyImport(const std::filesystem::path& source, const std::filesystem::path& target);
  // Imports one local file as an item identified by its content; false when
  // the bytes were already in the library (the collection is then added to
  // that item). Hashing, copying and thumbnails run without mutex_.
  bool importFile(const std::filesystem::path& url,
                  const std::optional<std::string>& collectionID = std::nullopt,
                  std::stop_token stop = {});

  // ---- Repairs (core/maintenance) ----
  // Each repair writes every item in its own transaction, re-reading it first
  // so that edits made meanwhile survive; thumbnails are made without mutex_.
  //
  // Makes every attachment's thumbnail anew.
  RepairReport regenerateThumbnails(const RepairProgress& progress = {});
  // Retires video poster stills, fixes X image links, then applies the plans
  // of plannedRepairs; a stop request ends the planning early and the plans
  // made so far are applied.
  RepairReport repairMissingThumbnails(std::stop_token stop = {},
                                       const RepairProgress& progress = {});
  // Removes the still images of X posts that have their video file; the
  // number of such posts.
  std::int64_t retireVideoPosterStills();
  // Points X image links that deliver WebP at the JPEG original and queues
  // the media again; the number of items queued.
  std::int64_t repairXImageLinks();
  // Marks missing originals (and unmarks those back), corrects the kind of
  // plain files by name, and lists attachments without a thumbnail file.
  // Never throws; stops between items on a stop request.
  static std::vector<RepairPlan> plannedRepairs(const std::vector<LibraryItem>& items,
                                                const LibraryPaths& paths,
                                                std::stop_token stop = {},
                                                const RepairProgress& progress = {});

  // Statements run by load's batch reads; tests watch the batching.
  std::int64_t batchReadCount() const { return batchReads_.load(); }

 private:
  using Lock = std::unique_lock<std::mutex>;
  struct CachedItem {
    std::int64_t rev = 0;
    SharedItem item;
  };

  // Each of these expects mutex_ to be held by the caller (`lock`); load
  // releases it while it decodes.
  bool write(const LibraryItem& item, bool inserting);
  std::optional<LibraryItem> itemLocked(const std::string& id);
  std::optional<LibraryItem> existing(const std::string& key);
  // Runs a listing statement that yields (id, rev) rows and returns those
  // items in its order: current cache entries as they are, the others read in
  // batches and decoded without mutex_.
  std::vector<SharedItem> load(Lock& lock, std::string_view listing, const SQLParams& params = {});
  void updateItemsLocked(const ItemIDs& ids, const std::function<void(LibraryItem&)>& change);
  LibraryCollection createCollectionLocked(const std::string& name);
  void moveItems(const ItemIDs& ids, const std::string& to, const std::optional<std::string>& from);
  void requireCollection(const std::string& id);

  // Capture ingestion; each is entered with mutex_ held through `lock`, and
  // the media stage returns with it released.
  void acquireCaptureKey(Lock& lock, const std::string& key);
  void releaseCaptureKey(const std::string& key);
  SaveResult saveCapture(Lock& lock, const CapturePayload& payload, const std::string& key);
  SaveResult runMediaStage(Lock& lock, LibraryItem item, const CapturePayload& payload,
                           bool duplicate);
  bool saveBack(Lock& lock, LibraryItem& item, const std::function<void(LibraryItem&)>& change);
  bool fetchLinkPreview(Lock& lock, LibraryItem& item, const CapturePayload& payload,
                        const std::string& firstTitle);

  // ---- Export and import helpers (core/transfer) ----
  // collections() for a caller that already holds mutex_.
  std::vector<LibraryCollection> collectionsLocked();
  // Copies one exported item's files in, makes its thumbnails and inserts
  // it; entered and left with `lock` released. False when an item with its
  // identity appeared meanwhile.
  bool importExportedItem(Lock& lock, LibraryItem item, const std::filesystem::path& from,
                          const std::unordered_map<std::string, std::string>& collectionMap);

  // ---- Repair helpers (core/maintenance) ----
  // Takes mutex_, re-reads the item and writes it with `after` in place of
  // the attachments it had as `before`; attachments added or changed
  // meanwhile are kept as stored. False when the item is gone.
  bool writeBackAttachments(const std::string& id, const std::vector<Attachment>& before,
                            const std::vector<Attachment>& after);

  const LibraryPaths paths_;
  const Clock clock_;
  // Both work without mutex_: transfers and thumbnails run on the caller's thread.
  const std::unique_ptr<MediaDownloader> downloader_;
  const std::unique_ptr<MediaProcessor> processor_;

  // Guarded by mutex_:
  std::mutex mutex_;
  SQLiteDatabase db_;
  // Looked up by string_view while a listing streams its rows.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, CachedItem, TextHash, std::equal_to<>> cache_;
  std::set<std::string> busyCaptureKeys_;
  // Per busy key, the waiting saves in arrival order; each turns true when
  // the key is handed to it.
  std::unordered_map<std::string, std::deque<std::shared_ptr<bool>>> captureKeyWaiters_;
  std::condition_variable captureKeyTurn_;
  std::atomic<std::int64_t> batchReads_{0};
};

}  // namespace stowlet
