#include "transfer/ExportImport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <unordered_map>

#include "database/LibraryStore.h"
#include "files/PosixFile.h"
#include "items/ItemLimits.h"
#include "library/CollectionEdits.h"
#include "library/SnapshotStore.h"
#include "support/Cancellation.h"
#include "support/ErrorSentence.h"
#include "support/StowletError.h"
#include "support/Uuid.h"
#include "transfer/ExportManifest.h"
#include "transfer/ExportManifestReader.h"
#include "transfer/TransferFiles.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

constexpr std::uintmax_t kManifestLimit = 100'000'000;
constexpr std::size_t kJsonPadding = 64;  // what the JSON parser reads past the end
constexpr const char* kTooLarge = "Export metadata is too large.";

fs::path standardized(const fs::path& path) {
  std::string text = fs::absolute(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

// The whole manifest, never more than the limit even if the file grows
// after its size was read.
std::string readManifest(const fs::path& file) {
  std::optional<std::string> text = readWholeFile(file, kManifestLimit, kJsonPadding);
  if (!text) throw StowletError(kTooLarge);
  return std::move(*text);
}

struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& id) const {
    return std::hash<std::uint64_t>{}(id.device) ^ (std::hash<std::uint64_t>{}(id.inode) << 1);
  }
};

}  // namespace

// The library copy of each export file copied in so far, by the file's
// identity on disk, however many paths of the export name it.
struct ImportedCopies : std::unordered_map<FileIdentity, std::string, FileIdentityHash> {};

namespace {

bool hasParentComponent(const std::string& path) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::size_t length = (end == std::string::npos ? path.size() : end) - start;
    if (length == 2 && path.compare(start, 2, "..") == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// Copies the export's file `rel` into the library for the item `itemID` and
// returns its new managed path. A file of another size than `byteCount`
// (when the record gives one) is not the file the record describes.
// The export's regular file `rel`, which must lie under `folder` of the
// export and hold `byteCount` bytes when that is given; its lstat in `info`.
fs::path exportSource(const fs::path& from, const std::string& resolvedFrom, const std::string& rel,
                      const char* folder, std::int64_t byteCount, struct stat& info) {
  if (!rel.starts_with(folder) || hasParentComponent(rel) || rel.find('\0') != std::string::npos) {
    throw StowletError("Unsafe export path.");
  }
  const fs::path source = (from / rel).lexically_normal();
  if (!fs::weakly_canonical(source).string().starts_with(resolvedFrom + "/")) {
    throw StowletError("Missing or unsafe export file: " + rel);
  }
  if (::lstat(source.c_str(), &info) != 0) {
    throw fs::filesystem_error("cannot read file", source,
                               std::error_code(errno, std::generic_category()));
  }
  if (!S_ISREG(info.st_mode)) throw StowletError("Missing or unsafe export file: " + rel);
  if (byteCount > 0 && info.st_size != byteCount) {
    throw StowletError("The export's file " + rel + " holds " + std::to_string(info.st_size) +
                       " bytes, not the " + std::to_string(byteCount) +
                       " its record gives; it is not the file the item had.");
  }
  return source;
}

std::string copyExportFile(const LibraryPaths& paths, const fs::path& from,
                           const std::string& resolvedFrom, const std::string& rel,
                           const std::string& itemID, std::int64_t byteCount,
                           ImportedCopies& imported) {
  struct stat info {};
  const fs::path source = exportSource(from, resolvedFrom, rel, "originals/", byteCount, info);

  std::string relative = "originals/";
  relative += itemID;
  relative += '/';
  relative += makeUUID();
  relative += '.';
  relative += pathExtension(source);
  const fs::path target = paths.resolve(relative);
  createPrivateFolder(target.parent_path());
  // A file the import already copied in gets another name for the same
  // bytes: a hard link, so that removing either item leaves the other's file.
  const FileIdentity identity{info.st_dev, info.st_ino};
  if (const auto copied = imported.find(identity); copied != imported.end()) {
    try {
      if (::link(paths.resolve(copied->second).c_str(), target.c_str()) == 0) return relative;
    } catch (const StowletError&) {
    }
  }
  // Not following a link here too keeps a file swapped for one since the
  // check above from being read.
  copyRegularFile(source, target, SourceLinks::refuse);
  imported[identity] = relative;
  return relative;
}

}  // namespace

ImportResult ExportImport::importExport(const fs::path& from, std::stop_token stop,
                                        const TransferProgress& progress) {
  const fs::path folder = standardized(from);
  // Items are decoded one at a time as they are imported, so only the
  // manifest's text stays in memory throughout; one that does not decode is
  // left out and the others go on.
  const ExportManifestReader manifest(readManifest(folder / "stowlet.json"));
  if (manifest.format() != ExportManifest::kFormat) {
    throw StowletError("This folder's stowlet.json is not a Stowlet export (its format is \"" +
                       manifest.format() + "\"); nothing was imported.");
  }
  if (manifest.version() != ExportManifest::kVersion) {
    throw StowletError("This export is of version " + std::to_string(manifest.version()) +
                       ", which this Stowlet cannot read (it reads version " +
                       std::to_string(ExportManifest::kVersion) +
                       "); nothing was imported. A newer Stowlet may read it.");
  }
  const std::vector<LibraryCollection> collections = manifest.collections();

  std::unordered_map<std::string, std::string> collectionMap;
  {
    auto session = store_.lock();
    for (const LibraryCollection& collection : collections) {
      collectionMap[collection.id] = CollectionEdits::createCollection(session, collection.name).id;
    }
  }

  ImportResult result;
  ImportedCopies copies;
  ExportedSnapshots snapshots;
  for (std::size_t index = 0; index < manifest.snapshotCount(); ++index) {
    try {
      ExportedSnapshot snapshot = manifest.snapshot(index);
      snapshots[snapshot.record.itemID].push_back(std::move(snapshot));
    } catch (const DecodingError& error) {
      result.failures.push_back("snapshots[" + std::to_string(index) + "]: " + error.what());
    }
  }
  const std::size_t total = manifest.itemCount();
  for (std::size_t index = 0; index < total; ++index) {
    throwIfCancelled(stop);
    importOne(manifest, index, folder, collectionMap, copies, snapshots, result);
    if (progress) progress(index + 1, total);
  }
  return result;
}

void ExportImport::importOne(const ExportManifestReader& manifest, std::size_t index,
                             const fs::path& folder,
                             const std::unordered_map<std::string, std::string>& collectionMap,
                             ImportedCopies& copies, const ExportedSnapshots& snapshots,
                             ImportResult& result) {
  std::optional<LibraryItem> exported;
  try {
    exported = manifest.item(index);
  } catch (const DecodingError& error) {
    result.skipped.push_back(manifest.skipped(index, error));
    return;
  }
  if (!exported) {
    result.failures.push_back(manifest.itemID(index) + ": " + limits::kRecordTooLarge);
    return;
  }
  try {
    requireWithinLimits(*exported);
  } catch (const StowletError& error) {
    result.failures.push_back(exported->id + ": " + error.what());
    return;
  }
  if (std::optional<FieldFault> fault = foreignField(*exported)) {
    result.skipped.push_back(
        SkippedItem{index, exported->id, std::move(fault->field), std::move(fault->problem)});
    return;
  }
  if (store_.lock().existing(exported->dedupeKey)) {
    ++result.duplicates;
    return;
  }
  try {
    if (const std::optional<std::string> id =
            importExportedItem(*exported, folder, collectionMap, copies)) {
      ++result.imported;
      if (exported->isPartial) ++result.partial;
      if (const auto found = snapshots.find(exported->id); found != snapshots.end()) {
        importSnapshots(found->second, folder, *id, result);
      }
    } else {
      ++result.duplicates;
    }
  } catch (const StowletError& error) {
    result.failures.push_back(exported->id + ": " + errorSentence(error));
  } catch (const std::system_error& error) {  // a missing or unreadable file
    result.failures.push_back(exported->id + ": " + errorSentence(error));
  }
}

std::optional<std::string> ExportImport::importExportedItem(
    LibraryItem item, const fs::path& from,
    const std::unordered_map<std::string, std::string>& collectionMap, ImportedCopies& copies) {
  const LibraryPaths& paths = store_.paths();
  item.id = makeUUID();
  std::vector<std::string> collectionIDs;
  for (const std::string& id : item.collectionIDs) {
    if (const auto mapped = collectionMap.find(id); mapped != collectionMap.end()) {
      collectionIDs.push_back(mapped->second);
    }
  }
  item.collectionIDs = std::move(collectionIDs);

  const std::string resolvedFrom = fs::weakly_canonical(from).string();
  for (Attachment& attachment : item.attachments) {
    if (attachment.path) {
      attachment.path = copyExportFile(paths, from, resolvedFrom, *attachment.path, item.id,
                                       attachment.byteCount, copies);
    }
    attachment.thumbnailPath.reset();
    attachment = processor_.process(attachment, item.id, paths);
  }
  if (item.avatarPath) {
    // An avatar's record gives no size.
    item.avatarPath =
        copyExportFile(paths, from, resolvedFrom, *item.avatarPath, item.id, 0, copies);
  }

  if (!store_.persist(item, true)) {
    // Another writer saved this identity meanwhile; the copies and
    // thumbnails made under the fresh id belong to nothing.
    for (const char* folder : {"originals/", "thumbnails/"}) {
      try {
        std::error_code ignored;
        fs::remove_all(paths.resolve(folder + item.id), ignored);
      } catch (const StowletError&) {
        // A folder that resolve() refuses was not written by this import.
      }
    }
    return std::nullopt;
  }
  return item.id;
}

void ExportImport::importSnapshots(const std::vector<ExportedSnapshot>& snapshots,
                                   const fs::path& from, const std::string& itemID,
                                   ImportResult& result) {
  const std::string resolvedFrom = fs::weakly_canonical(from).string();
  SnapshotStore store(store_);
  for (const ExportedSnapshot& snapshot : snapshots) {
    const SnapshotRecord& record = snapshot.record;
    try {
      struct stat info {};
      const fs::path source =
          exportSource(from, resolvedFrom, record.file, "snapshots/", record.bytes, info);
      // Copied into staging/ first: the store moves a finished file in, and
      // a copy that a crash leaves there is swept.
      const fs::path staged = store_.paths().root() / "staging" / makeUUID();
      copyRegularFile(source, staged, SourceLinks::refuse);
      try {
        store.addFile(itemID, staged,
                      SnapshotInput{record.source, record.type, record.taken, snapshot.text});
      } catch (...) {
        std::error_code ignored;
        fs::remove(staged, ignored);
        throw;
      }
    } catch (const StowletError& error) {
      result.failures.push_back(record.itemID + ": snapshot " + record.id + ": " +
                                errorSentence(error));
    } catch (const std::system_error& error) {
      result.failures.push_back(record.itemID + ": snapshot " + record.id + ": " +
                                errorSentence(error));
    }
  }
}

}  // namespace stowlet
