// What repair looks for among the snapshots: rows whose file is gone, rows
// of items that no longer exist (an older build deleted the item without
// knowing its snapshots), files under snapshots/ that no row names, and
// searchable texts of items that are gone. A file younger than
// OrphanOriginals::kSafeAge may be one whose row is about to be committed,
// so it is left alone. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/SnapshotTable.h"

namespace stowlet {

class LibraryStore;

struct SnapshotScan {
  std::vector<SnapshotRecord> missingFiles;  // rows of existing items whose file is gone
  std::vector<SnapshotRecord> itemless;      // rows whose item no longer exists
  std::vector<std::string> unreferenced;     // old enough files no row names, relative paths
  std::int64_t unreferencedBytes = 0;
  std::vector<std::string> recentUnreferenced;  // younger ones, left alone
};

class SnapshotRepairs {
 public:
  explicit SnapshotRepairs(LibraryStore& store) : store_(store) {}

  SnapshotScan scan();
  // Removes the rows of items that no longer exist, with their files, and
  // the texts of such items; the number of snapshot rows removed.
  std::int64_t sweepItemless();
  // Removes the old enough unreferenced files that a fresh scan finds, each
  // checked against the rows again just before; what was removed.
  SnapshotScan removeUnreferenced();

 private:
  LibraryStore& store_;
};

}  // namespace stowlet
