/*
 * Compares snapshot rows with the files under the snapshot folder in both directions, and removes
 * what has no counterpart. scan() only reports. sweepItemless() starts from the rows and deletes
 * their files afterwards, while removeUnreferenced() starts from the files of a fresh scan and
 * reads the rows again before deleting.
 */
#include "maintenance/SnapshotRepairs.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_set>

#include "database/ItemTextTable.h"
#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "files/PosixFile.h"
#include "library/SnapshotStore.h"
#include "maintenance/OrphanOriginals.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

double changedAt(const struct stat& info) {
  return static_cast<double>(info.st_ctim.tv_sec) + static_cast<double>(info.st_ctim.tv_nsec) / 1e9;
}

// Copies the names out under the store's lock and releases it on return, so callers can work
// through files without holding it.
std::unordered_set<std::string> namedFiles(LibraryStore& store) {
  auto session = store.lock();
  std::unordered_set<std::string> files;
  for (SnapshotRecord& record : SnapshotTable(session).all()) files.insert(std::move(record.file));
  return files;
}

}  // namespace

SnapshotScan SnapshotRepairs::scan() {
  const LibraryPaths& paths = store_.paths();
  SnapshotScan result;
  // Files first, rows after: a file found old enough had its row, if it
  // ever gets one, committed before the rows are read.
  struct Found {
    std::string relative;
    double changed;
    std::int64_t bytes;
  };
  std::vector<Found> files;
  const fs::path folder = paths.root() / SnapshotStore::kFolder;
  forEachRegularFile(folder, [&](const fs::path& path, const struct stat& info) {
    files.push_back({fs::relative(path, paths.root()).string(), changedAt(info),
                     static_cast<std::int64_t>(info.st_blocks) * 512});
  });
  const std::unordered_set<std::string> named = namedFiles(store_);
  // The comparison below is strict: with the time at 10000, a file changed at exactly 6400 still
  // counts as recent.
  const double oldest = store_.time() - OrphanOriginals::kSafeAge;
  for (const Found& file : files) {
    // Compared as plain text, so a row protects its file only when it spells the path as
    // fs::relative does from the library root.
    if (named.contains(file.relative)) continue;
    if (file.changed < oldest) {
      result.unreferenced.push_back(file.relative);
      result.unreferencedBytes += file.bytes;
    } else {
      result.recentUnreferenced.push_back(file.relative);
    }
  }
  // Both lists of rows are read in one session, so the search for itemless rows below compares
  // records from the same state.
  auto session = store_.lock();
  SnapshotTable table(session);
  result.itemless = table.orphaned();
  for (SnapshotRecord& record : table.all()) {
    // With an error code, exists() answers false instead of throwing, so a file whose status
    // cannot be read is listed as missing too.
    std::error_code error;
    bool exists = false;
    try {
      exists = fs::exists(paths.resolve(record.file), error);
    } catch (const std::exception&) {
      // A path the library refuses names no file of it.
    }
    if (exists) continue;
    // A row that has lost both its item and its file is reported once, as itemless.
    const bool itemless =
        std::find(result.itemless.begin(), result.itemless.end(), record) != result.itemless.end();
    if (!itemless) result.missingFiles.push_back(std::move(record));
  }
  return result;
}

std::int64_t SnapshotRepairs::sweepItemless() {
  std::vector<SnapshotRecord> removed;
  {
    // Rows and texts go in one transaction, and files only after it. If the process is killed in
    // between, files without rows remain, which a later scan finds; the other order could leave
    // rows naming deleted files.
    auto session = store_.lock();
    session.transaction([&] {
      SnapshotTable table(session);
      removed = table.orphaned();
      for (const SnapshotRecord& record : removed) table.remove(record.id);
      ItemTextTable(session).sweepOrphans();
    });
  }
  for (const SnapshotRecord& record : removed) {
    std::error_code ignored;
    try {
      const fs::path file = store_.paths().resolve(record.file);
      fs::remove(file, ignored);
      fs::remove(file.parent_path(), ignored);  // only when it is empty
    } catch (const std::exception&) {
      // A path the library refuses was never a file of it.
    }
  }
  return static_cast<std::int64_t>(removed.size());
}

SnapshotScan SnapshotRepairs::removeUnreferenced() {
  SnapshotScan found = scan();
  SnapshotScan removed;
  removed.recentUnreferenced = std::move(found.recentUnreferenced);
  // A row may have been committed since the scan read them, and its file must then stay.
  const std::unordered_set<std::string> named = namedFiles(store_);
  for (const std::string& relative : found.unreferenced) {
    if (named.contains(relative)) continue;
    std::error_code error;
    const fs::path file = store_.paths().resolve(relative);
    struct stat info {};
    // The size has to be taken before the removal; a file that is already gone is skipped and not
    // counted.
    if (::lstat(file.c_str(), &info) != 0) continue;
    if (fs::remove(file, error)) {
      removed.unreferenced.push_back(relative);
      removed.unreferencedBytes += static_cast<std::int64_t>(info.st_blocks) * 512;
      // Removes the folder only if this was its last entry; otherwise the call fails and the error
      // is ignored.
      fs::remove(file.parent_path(), error);
    }
  }
  return removed;
}

}  // namespace stowlet
