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

struct CapturePayload;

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

  // ---- Capture identity (pure functions of their input; any thread) ----
  // Throws StowletError with the sentence of the first rule the capture breaks.
  static void validate(const CapturePayload& payload);
  // "image:", "x:" or "url:" key of a capture; canonicalURL's error passes on.
  static std::string dedupeKey(const CapturePayload& payload);
  // As dedupeKey, with `canonical` the canonical form of the payload's url.
  static std::string captureKey(const CapturePayload& payload, const std::string& canonical);
  // The photo identifier of an address on the X image host, else nullopt.
  static std::optional<std::string> xPhotoID(const std::optional<std::string>& address);
  // ---- end of capture identity ----

 private:
  const LibraryPaths paths_;

  // Guarded by mutex_:
  std::mutex mutex_;
  SQLiteDatabase db_;
};

}  // namespace stowlet
