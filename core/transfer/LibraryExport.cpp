#include "transfer/LibraryExport.h"

#include <algorithm>
#include <set>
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

// The snapshots of the exported items, their files copied to `dest` at
// their library paths.
std::vector<ExportedSnapshot> exportSnapshots(LibraryStore::Session& session, const fs::path& dest,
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
    const fs::path source = paths.resolve(record.file);
    if (!fs::exists(source)) {
      throw StowletError("A snapshot is missing: " + record.file +
                         ". Export was stopped; stowlet repair finds such snapshots.");
    }
    const fs::path target = dest / record.file;
    fs::create_directories(target.parent_path());
    copyRegularFile(source, target, SourceLinks::refuse, CopyAccess::user);
    std::string text;
    for (auto& [from, content] : texts.forItem(record.itemID)) {
      if (from == snapshotTextSource(record.id)) text = std::move(content);
    }
    exported.push_back({std::move(record), std::move(text)});
  }
  return exported;
}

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
    std::set<std::string> seen;
    std::size_t done = 0;
    for (LibraryItem& item : items) {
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
    const double exportedAt = store_.time();
    std::vector<ExportedSnapshot> snapshots = exportSnapshots(session, dest, items);
    if (options.beside) options.beside({dest, items, collections, snapshots, paths, exportedAt});
    // Thumbnails are the library's to remake; an import makes its own.
    for (LibraryItem& item : items) {
      for (Attachment& attachment : item.attachments) attachment.thumbnailPath.reset();
    }
    ExportManifest manifest(std::move(items), std::move(collections), exportedAt);
    manifest.snapshots = std::move(snapshots);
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
