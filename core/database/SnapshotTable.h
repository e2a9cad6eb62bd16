// The rows of item_snapshots: one archived copy of an item's page each, with
// its time, size, origin and file. The table sits beside the items (keyed by
// item id, never in the item JSON) so that an older build that rewrites an
// item keeps its snapshots. A library opened read-only may lack the table;
// then every read is empty. Works on a held session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/LibraryStore.h"

namespace stowlet {

struct SnapshotRecord {
  std::string id;      // upper-case UUID
  std::string itemID;  // the item it belongs to
  double taken = 0;    // seconds since 1970 UTC
  std::int64_t bytes = 0;
  std::string source;  // "browser" or "fetched"
  std::string file;    // relative to the library root, under snapshots/
  std::string type;    // media type of the file, e.g. text/html

  bool operator==(const SnapshotRecord&) const = default;
};

inline constexpr const char* kSnapshotFromBrowser = "browser";
inline constexpr const char* kSnapshotFetched = "fetched";

class SnapshotTable {
 public:
  explicit SnapshotTable(LibraryStore::Session& session) : session_(session) {}

  void insert(const SnapshotRecord& record);
  // The item's snapshots, oldest first.
  std::vector<SnapshotRecord> forItem(const std::string& itemID);
  std::optional<SnapshotRecord> find(const std::string& id);
  // Every row, whether or not its item still exists, by item and time.
  std::vector<SnapshotRecord> all();
  // Rows whose item no longer exists (an older build deleted it).
  std::vector<SnapshotRecord> orphaned();
  void remove(const std::string& id);
  void removeItem(const std::string& itemID);
  // Count and bytes of the snapshots of items that exist.
  std::pair<std::int64_t, std::int64_t> totals();

 private:
  bool present();
  std::vector<SnapshotRecord> read(const char* sql, const SQLParams& params = {});

  LibraryStore::Session& session_;
};

}  // namespace stowlet
