// What a LibraryStore owns behind its header. Only the store's own sources
// in database/ include this.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "database/LibraryStore.h"
#include "database/RevisionCache.h"
#include "database/SQLiteDatabase.h"
#include "files/LibraryPaths.h"
#include "support/Mutex.h"

namespace stowlet {

struct LibraryStore::State {
  State(const std::filesystem::path& root, Clock clock, std::size_t cacheBudget)
      : paths(root),
        clock(std::move(clock)),
        db(paths.root() / "library.sqlite"),
        cache(cacheBudget) {}

  const LibraryPaths paths;
  const Clock clock;

  // Guarded by the store's mutex (LibraryStore::state_ is PT_GUARDED_BY it):
  SQLiteDatabase db;
  // Bounded: a full listing of a large library keeps what it returns alive
  // through its result only.
  RevisionCache cache;
  std::set<std::string> busyCaptureKeys;
  // Per busy key, the waiting saves in arrival order; each turns true when
  // the key is handed to it.
  std::unordered_map<std::string, std::deque<std::shared_ptr<bool>>> captureKeyWaiters;
  std::condition_variable captureKeyTurn;

  std::atomic<std::int64_t> batchReads{0};

  // A second connection, read-only, for warmForInsert: opened on first use
  // and guarded by warmingMutex alone, so that it reads while the store's
  // mutex is held by a writer.
  Mutex warmingMutex;
  std::unique_ptr<SQLiteDatabase> warming GUARDED_BY(warmingMutex);
};

static_assert(LibraryStore::kDefaultCacheBudget == RevisionCache::kDefaultBudget);

}  // namespace stowlet
