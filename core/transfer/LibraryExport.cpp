#include "transfer/LibraryExport.h"

#include <algorithm>
#include <set>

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

// The snapshots of the items that exist, their files copied to `dest` at
// their library paths.
std::vector<ExportedSnapshot> exportSnapshots(LibraryStore::Session& session,
                                              const fs::path& dest) {
  const LibraryPaths& paths = session.store().paths();
  std::vector<ExportedSnapshot> exported;
  SnapshotTable table(session);
  ItemTextTable texts(session);
  std::vector<SnapshotRecord> records = table.all();
  const std::vector<SnapshotRecord> orphaned = table.orphaned();
  for (SnapshotRecord& record : records) {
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
  const LibraryPaths& paths = store_.paths();
  std::error_code ignored;
  if (fs::exists(fs::symlink_status(to, ignored))) {
    throw StowletError("Choose a new export folder so existing files are preserved.");
  }
  const fs::path dest = standardized(to);
  if (dest.string().starts_with(paths.root().string() + "/")) {
    throw StowletError("Export outside the managed library.");
  }
  fs::create_directories(dest);

  auto session = store_.lock();
  std::vector<LibraryItem> items = session.allItems();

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
      for (Attachment& attachment : item.attachments) attachment.thumbnailPath.reset();
      if (progress) progress(++done, items.size());
    }
    ExportManifest manifest(std::move(items), CollectionEdits::collections(session), store_.time());
    manifest.snapshots = exportSnapshots(session, dest);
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
