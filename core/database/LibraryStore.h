// One open library: its folder, its database connection and everything the
// library's operations share. Safe to call from several threads: one mutex
// (mutex_) guards the connection and the in-memory state below it, and
// operations release it while they wait on the network, files or decoding.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "database/SQLiteDatabase.h"
#include "files/LibraryPaths.h"

namespace stowlet {

class LibraryStore {
 public:
  // Opens or creates the library at `root`: its folders, library.sqlite, and
  // the schema migrated to the newest version. Throws the platform's error
  // when a folder cannot be made, StowletError for database failures.
  explicit LibraryStore(const std::filesystem::path& root);
  ~LibraryStore();
  LibraryStore(const LibraryStore&) = delete;
  LibraryStore& operator=(const LibraryStore&) = delete;

  const LibraryPaths& paths() const { return paths_; }

  // The schema version of the open database.
  std::int64_t schemaVersion();

 private:
  const LibraryPaths paths_;

  // Guarded by mutex_:
  std::mutex mutex_;
  SQLiteDatabase db_;
};

}  // namespace stowlet
