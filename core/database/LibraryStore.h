// One open library: its folder, its database connection, the revision cache,
// item persistence and the capture-key queue, all under one mutex. The
// library's operations live in the subsystem types of their folders (the
// inbox, listing, edits, ingestion, repairs, transfer); each works on a
// LibraryStore& through a Session, the held mutex. Safe to use from several
// threads.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/SQLParam.h"
#include "support/Clock.h"
#include "support/FunctionRef.h"
#include "support/Mutex.h"

namespace stowlet {

class LibraryPaths;
class SQLiteDatabase;
struct Revision;
struct LibraryItem;
using SharedItem = std::shared_ptr<const LibraryItem>;

class CaptureKeyGuard;

class LibraryStore {
 public:
  class Session;

  // Opens or creates the library at `root`: its folders, library.sqlite, and
  // the schema migrated to the newest version. Throws the platform's error
  // when a folder cannot be made, StowletError for database failures.
  // `cacheBudget` bounds the revision cache in bytes (RevisionCache).
  explicit LibraryStore(const std::filesystem::path& root, Clock clock = now,
                        std::size_t cacheBudget = kDefaultCacheBudget);
  ~LibraryStore();
  LibraryStore(const LibraryStore&) = delete;
  LibraryStore& operator=(const LibraryStore&) = delete;

  // The default budget of the revision cache: 64 MiB.
  static constexpr std::size_t kDefaultCacheBudget = 64u << 20;

  const LibraryPaths& paths() const;
  // The time source of every operation on this library (tests move it).
  double time() const;

  // Takes the mutex; the session holds it until it ends.
  Session lock();

  // Waits, giving the session's mutex up meanwhile, until no other save of
  // `key` is running and every save of it that arrived earlier has ended.
  // The key is handed on to the next waiter when the guard ends.
  CaptureKeyGuard acquireCaptureKey(Session& session, const std::string& key);

  // ---- Reads and writes that take the mutex themselves ----
  // The schema version of the open database.
  std::int64_t schemaVersion();
  // False while the library lacks indexes that this build adds at opening
  // (an older build wrote it, and its preparation is under way or to come).
  bool prepared();
  // Text that changes whenever anyone (this store, `stowlet process`, another
  // program) commits a change to the library, and only then; cheap to ask often.
  std::string changeStamp();
  std::optional<LibraryItem> item(const std::string& id);
  // Every item, oldest capture first.
  std::vector<LibraryItem> allItems();
  // Ids that begin with `prefix` (letter case as stored), in order, at most `limit`.
  std::vector<std::string> itemIDsStartingWith(const std::string& prefix, std::size_t limit);
  // Writes one item (with its search row and memberships) in its own
  // transaction; false when an insert met an existing id or identity, or an
  // update met no row.
  bool persist(const LibraryItem& item, bool inserting);

  // Reads, on a connection of its own and without the store's mutex, the
  // index pages that storing a new item under dedupe key `key` and id `id`
  // will write. Item ids are random, so on a large library those pages are
  // rarely in memory; read here, they are by the time the write runs under
  // the mutex, and the other workers do not queue behind its disk reads.
  // Does nothing when an item already has the key. Only an optimisation:
  // any failure is ignored.
  void warmForInsert(const std::string& key, const std::string& id) noexcept;

  // Statements run by load's batch reads; tests watch the batching.
  std::int64_t batchReadCount() const;

 private:
  friend class CaptureKeyGuard;
  // The connection, the revision cache and the capture-key queue, kept out
  // of this header so that its users do not compile what they never touch.
  struct State;

  // Hands `key` to its oldest waiter, or frees it; mutex_ held.
  void releaseCaptureKey(const std::string& key) REQUIRES(mutex_);

  Mutex mutex_;
  // Guarded by mutex_, apart from its constant paths and clock, its atomic
  // read count and the warming connection, which are reached through
  // state_.get() where the analysis would ask for mutex_.
  const std::unique_ptr<State> state_ PT_GUARDED_BY(mutex_);
};

// The store's mutex, held: the only way to the connection, the revision cache
// and item persistence. One thread; neither copied nor moved. Each operation
// expects the mutex held (it is, outside an Unlocked gap).
class LibraryStore::Session {
 public:
  explicit Session(LibraryStore& store);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  LibraryStore& store() const { return *store_; }

  // The stored item, decoded once per revision (committed rows are cached).
  std::optional<LibraryItem> item(const std::string& id);
  // The item saved under the identity `dedupeKey`, read past the cache.
  std::optional<LibraryItem> existing(const std::string& dedupeKey);
  // Writes the record with its copied columns, search row and memberships;
  // the caller opens the transaction. False as for LibraryStore::persist.
  bool write(const LibraryItem& item, bool inserting);
  // write() in a transaction of its own.
  bool persist(const LibraryItem& item, bool inserting);
  // Runs a listing statement that yields (id, rev) rows, or (id, rev,
  // rowid), and returns those items in its order: current cache entries as
  // they are, the others read in batches (by rowid where the listing gave
  // it) and decoded with the mutex released.
  std::vector<SharedItem> load(std::string_view listing, const SQLParams& params = {});
  // The same for a listing already read: the items of `listed`, in its order.
  std::vector<SharedItem> load(const std::vector<Revision>& listed);
  // The rows of such a listing statement, none of them read or decoded: for
  // callers that read a long listing's items a batch at a time.
  std::vector<Revision> revisions(std::string_view listing, const SQLParams& params = {});
  // Drops the cached copy of an item that was deleted.
  void forget(const std::string& id);
  // Deletes an item's row with its search row in a transaction of its own,
  // and its cached copy; its files are the caller's.
  void erase(const std::string& id);
  // Every item as stored, oldest capture first, decoded with the mutex held.
  std::vector<LibraryItem> allItems();

  // Runs `body` between BEGIN IMMEDIATE and COMMIT; rolls back and rethrows
  // when the body or the commit fails.
  void transaction(FunctionRef<void()> body);
  // Steps a listing statement whose rows are (id, rev, text or NULL) until
  // `visit` returns false; the rows after are never computed. The views
  // live only during the call.
  void walk(std::string_view listing, const SQLParams& params,
            FunctionRef<bool(std::string_view id, std::int64_t rev, std::string_view text)> visit);

  // Only the store core's own files (core/database/) reach the connection;
  // everything above asks the store and the table types for what it needs.
  SQLiteDatabase& db();

  // Releases the mutex for a scope and takes it again at its end, also when
  // the scope is left by an exception: `auto gap = session.unlocked();`.
  class Unlocked {
   public:
    explicit Unlocked(Session& session);
    ~Unlocked();
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

   private:
    Session& session_;
  };
  [[nodiscard]] Unlocked unlocked() { return Unlocked(*this); }

  bool ownsLock() const { return lock_.owns_lock(); }

 private:
  friend class LibraryStore;
  friend class CaptureKeyGuard;
  struct Gathered;
  // The gathered items, the misses read in batches into their slots, and the
  // slots of items that went away dropped.
  std::vector<SharedItem> fillMisses(Gathered& gathered);
  // Tells the analysis that the store's mutex is held, as it is while the
  // session lives outside an Unlocked gap: a session handed out by value is
  // beyond what the analysis follows. Builds with assertions check it.
  void held() const ASSERT_CAPABILITY(store_->mutex_) { assert(lock_.owns_lock()); }

  LibraryStore* store_;
  std::unique_lock<std::mutex> lock_;
};

// One save's hold on a capture key (LibraryStore::acquireCaptureKey). Its end
// passes the key to the next save waiting for it, in arrival order. Lives
// inside the scope of the session it was acquired with; one thread.
class CaptureKeyGuard {
 public:
  ~CaptureKeyGuard();
  CaptureKeyGuard(const CaptureKeyGuard&) = delete;
  CaptureKeyGuard& operator=(const CaptureKeyGuard&) = delete;

  const std::string& key() const { return key_; }

 private:
  friend class LibraryStore;
  CaptureKeyGuard(LibraryStore::Session& session, std::string key);

  LibraryStore::Session& session_;
  std::string key_;
};

}  // namespace stowlet
