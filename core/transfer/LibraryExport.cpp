#include "transfer/LibraryExport.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <set>
#include <thread>
#include <unordered_set>

#include "database/ItemTextTable.h"
#include "database/LibraryStore.h"
#include "database/SnapshotTable.h"
#include "files/LibraryPaths.h"
#include "files/PosixFile.h"
#include "library/CollectionEdits.h"
#include "support/FileErrorText.h"
#include "support/StowletError.h"
#include "transfer/ExportManifest.h"
#include "transfer/TransferFiles.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

constexpr const char* kIncomplete = "Export incomplete; the source library is unchanged. ";

// Absolute and lexically normal, without a trailing separator; links are
// not followed.
fs::path standardized(const fs::path& path) {
  // "/a/b/../c/" normalizes to "/a/c/" and the loop leaves "/a/c"; the size test keeps "/" itself
  // from becoming empty.
  std::string text = fs::absolute(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

// The managed files of an item: attachment paths in order, then the avatar.
std::vector<std::string> managedPaths(const LibraryItem& item) {
  std::vector<std::string> paths;
  for (const Attachment& attachment : item.attachments) {
    if (attachment.path) paths.push_back(*attachment.path);
  }
  if (item.avatarPath) paths.push_back(*item.avatarPath);
  return paths;
}

// Keeps the collection alone. Throws StowletError for an unknown id.
void keepCollection(const std::string& id, std::vector<LibraryCollection>& collections) {
  std::erase_if(collections, [&](const LibraryCollection& each) { return each.id != id; });
  if (collections.empty()) throw StowletError("No collection has the id " + id + ".");
}

// Keeps the items of the collection outside the trash, each a member of it
// alone.
void keepMembers(const std::string& id, std::vector<LibraryItem>& items) {
  std::erase_if(items, [&](const LibraryItem& item) {
    return item.trashedAt || std::find(item.collectionIDs.begin(), item.collectionIDs.end(), id) ==
                                 item.collectionIDs.end();
  });
  for (LibraryItem& item : items) item.collectionIDs = {id};
}

// The snapshots of the exported items with their readable texts. Their
// files are copied later (copySnapshots); that each is there is checked now,
// before anything is copied.
std::vector<ExportedSnapshot> exportedSnapshots(LibraryStore::Session& session,
                                                const std::vector<LibraryItem>& items) {
  std::unordered_set<std::string> exportedItems;
  for (const LibraryItem& item : items) exportedItems.insert(item.id);
  const LibraryPaths& paths = session.store().paths();
  std::vector<ExportedSnapshot> exported;
  SnapshotTable table(session);
  ItemTextTable texts(session);
  std::vector<SnapshotRecord> records = table.all();
  const std::vector<SnapshotRecord> orphaned = table.orphaned();
  for (SnapshotRecord& record : records) {
    if (!exportedItems.contains(record.itemID)) continue;
    if (std::find(orphaned.begin(), orphaned.end(), record) != orphaned.end()) continue;
    if (!fs::exists(paths.resolve(record.file))) {
      throw StowletError("A snapshot is missing: " + record.file +
                         ". Export was stopped; stowlet repair finds such snapshots.");
    }
    std::string text;
    for (auto& [from, content] : texts.forItem(record.itemID)) {
      if (from == snapshotTextSource(record.id)) text = std::move(content);
    }
    exported.push_back({std::move(record), std::move(text)});
  }
  return exported;
}

// Copies the snapshots' files to `dest` at their library paths.
void copySnapshots(const LibraryPaths& paths, const fs::path& dest,
                   const std::vector<ExportedSnapshot>& snapshots) {
  for (const ExportedSnapshot& snapshot : snapshots) {
    const fs::path target = dest / snapshot.record.file;
    fs::create_directories(target.parent_path());
    copyRegularFile(paths.resolve(snapshot.record.file), target, SourceLinks::refuse,
                    CopyAccess::user);
  }
}

// ExportOptions::meanwhile on its thread while the files are copied. Asked to
// stop and joined however the export ends; a failure of its own is the
// export's once `finish` is called.
class Meanwhile {
 public:
  Meanwhile(const std::function<void(const ExportContents&, std::stop_token)>& work,
            const ExportContents& contents) {
    if (!work) return;
    thread_ = std::jthread([&work, &contents, this](const std::stop_token& stop) {
      try {
        work(contents, stop);
      } catch (...) {
        failure_ = std::current_exception();
        failed_ = true;
      }
    });
  }

  // True as soon as the work failed, so that the copying stops early.
  bool failed() const { return failed_; }

  // Waits for the work; throws its failure.
  void finish() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::exception_ptr failure_;  // set before failed_, read after the join
  std::atomic<bool> failed_{false};
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace

void LibraryExport::exportTo(const fs::path& to, const TransferProgress& progress) {
  exportTo(to, ExportOptions{}, progress);
}

void LibraryExport::exportTo(const fs::path& to, const ExportOptions& options,
                             const TransferProgress& progress) {
  const LibraryPaths& paths = store_.paths();
  std::error_code ignored;
  if (fs::exists(fs::symlink_status(to, ignored))) {
    throw StowletError("Choose a new export folder so existing files are preserved.");
  }
  const fs::path dest = standardized(to);
  if (dest.string().starts_with(paths.root().string() + "/")) {
    throw StowletError("Export outside the managed library.");
  }

  auto session = store_.lock();
  std::vector<LibraryCollection> collections = CollectionEdits::collections(session);
  // Before the folder is made, so that a wrong choice leaves nothing behind.
  if (options.collectionID) keepCollection(*options.collectionID, collections);
  fs::create_directories(dest);
  std::vector<LibraryItem> items = session.allItems();
  if (options.collectionID) keepMembers(*options.collectionID, items);

  try {
    const double exportedAt = store_.time();
    std::vector<ExportedSnapshot> snapshots = exportedSnapshots(session, items);
    const ExportContents contents{dest, items, collections, snapshots, paths, exportedAt};
    Meanwhile meanwhile(options.meanwhile, contents);
    std::set<std::string> seen;
    std::size_t done = 0;
    for (const LibraryItem& item : items) {
      if (meanwhile.failed()) meanwhile.finish();
      for (const std::string& path : managedPaths(item)) {
        if (!seen.insert(path).second) continue;
        const fs::path source = paths.resolve(path);
        if (!fs::exists(source)) {
          throw StowletError("An original is missing: " + path + ". Export was stopped.");
        }
        // resolve() refused absolute paths and `..`, so this stays in dest.
        const fs::path target = dest / path;
        fs::create_directories(target.parent_path());
        copyRegularFile(source, target, SourceLinks::follow, CopyAccess::user);
      }
      if (progress) progress(++done, items.size());
    }
    copySnapshots(paths, dest, snapshots);
    meanwhile.finish();
    if (options.beside) options.beside(contents);
    // Thumbnails are the library's to remake; an import makes its own.
    for (LibraryItem& item : items) {
      for (Attachment& attachment : item.attachments) attachment.thumbnailPath.reset();
    }
    ExportManifest manifest(std::move(items), std::move(collections), exportedAt);
    manifest.snapshots = std::move(snapshots);
    // The copies (and whatever was written beside them) are written without a
    // flush each: one flush of the volume puts them all on disk before the
    // manifest says that the export is whole, so that a stick pulled out, or
    // a power cut, after "Exported" never leaves a manifest naming originals
    // that were still in memory.
    flushVolume(dest);
    writeFileAtomically(dest / "stowlet.json", manifest.encodePretty());
  } catch (const fs::filesystem_error& error) {
    throw StowletError(kIncomplete + fileErrorText(error));
  } catch (const StowletError& error) {
    throw StowletError(kIncomplete + std::string(error.what()));
  } catch (const std::system_error& error) {
    throw StowletError(kIncomplete + std::string(error.what()));
  }
}

}  // namespace stowlet
