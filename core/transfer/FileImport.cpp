/*
 * Brings local files into the library. Folders are first flattened into a list of files; each file
 * is then digested, looked up by that digest, copied under originals/ and recorded, and its
 * processed attachment is stored in a second write. The copy comes before the record, so a
 * recorded item has its file, and a copy that ends up without a record is removed. The store is
 * not locked by this code during the digest, the copy or the processing, so another writer may act
 * in between, and the later steps check for that.
 */
#include "transfer/FileImport.h"

#include <sys/stat.h>

#include <cerrno>
#include <thread>

#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "library/CollectionEdits.h"
#include "support/Cancellation.h"
#include "support/StowletError.h"
#include "support/Text.h"
#include "support/Uuid.h"
#include "transfer/TransferFiles.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

// lstat describes a symbolic link itself and not its target, which lets the callers below
// recognise links.
struct stat linkStatus(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    throw fs::filesystem_error("cannot read file attributes", path,
                               std::error_code(errno, std::generic_category()));
  }
  return info;
}

// The last path component, also of a path given with a trailing separator.
std::string lastComponent(const fs::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text).filename().string();
}

bool isHidden(const fs::path& path) {
  return path.filename().string().starts_with(".");
}

}  // namespace

std::vector<fs::path> expandImportURLs(const std::vector<fs::path>& urls, std::stop_token stop) {
  std::vector<fs::path> files;
  for (const fs::path& url : urls) {
    // A named path that does not exist throws and ends the whole expansion, unlike a folder that
    // cannot be opened.
    const struct stat info = linkStatus(url);
    if (S_ISLNK(info.st_mode)) continue;
    if (!S_ISDIR(info.st_mode)) {
      // A path named directly is kept even when hidden or not a regular file; inspectImport
      // refuses the latter.
      files.push_back(url);
      continue;
    }
    std::error_code error;
    fs::recursive_directory_iterator entries(url, fs::directory_options::skip_permission_denied,
                                             error);
    if (error) continue;  // a folder that cannot be read adds nothing
    for (; entries != fs::recursive_directory_iterator(); entries.increment(error)) {
      // An error midway ends only this folder, and the files already found in it stay in the list.
      if (error) break;
      if (isHidden(entries->path())) {
        // Without this the next increment would descend into a hidden folder and list its
        // contents.
        entries.disable_recursion_pending();
        continue;
      }
      throwIfCancelled(stop);
      // symlink_status does not follow links, so a link to a regular file is left out.
      if (entries->symlink_status().type() == fs::file_type::regular) {
        files.push_back(entries->path());
      }
    }
  }
  return files;
}

ImportInspection inspectImport(const fs::path& url, std::stop_token stop) {
  const struct stat info = linkStatus(url);
  // Checked before the digest, because opening something like a named pipe for reading could
  // block.
  if (!S_ISREG(info.st_mode)) throw StowletError(lastComponent(url) + " is not a regular file.");
  return ImportInspection{LibraryPaths::digest(url, stop), static_cast<std::int64_t>(info.st_size)};
}

void copyImport(const fs::path& source, const fs::path& target) {
  createPrivateFolder(target.parent_path());
  copyRegularFile(source, target, SourceLinks::refuse);
}

bool FileImport::importFile(const fs::path& url, const std::optional<std::string>& collectionID,
                            std::stop_token stop) {
  return importFileAs(url, collectionID, stop).added;
}

ImportedFile FileImport::importFileAs(const fs::path& url,
                                      const std::optional<std::string>& collectionID,
                                      std::stop_token stop) {
  // A picture's or a video's thumbnail needs the media module: it opens
  // while the file is read for its digest and copied, the first time.
  const MediaKind kind = MediaProcessor::kind(url);
  // The destructor joins, so each way out of this function, a throw included, waits for the
  // preparation to end.
  std::jthread preparing;
  if (kind != MediaKind::file) preparing = std::jthread([kind] { MediaProcessor::prepare(kind); });
  const ImportInspection inspection = inspectImport(url, stop);
  // The key rests on content alone: the same bytes under another name find the existing item.
  const std::string key = "file:" + inspection.digest;
  // The temporary session ends with this statement, so its lock is not held during the copy below.
  const std::optional<LibraryItem> found = store_.lock().existing(key);
  if (found) {
    if (collectionID) CollectionEdits(store_).assign({found->id}, *collectionID, true);
    return ImportedFile{found->id, false};
  }

  // Linux names are bytes; the library's texts are UTF-8.
  const std::string filename = validUTF8(lastComponent(url));
  const std::string extension = pathExtension(filename);
  // "trip.JPG" gives "trip" here: 8 characters less 3 for the extension and 1 for the dot. Its
  // copy ends in ".jpg".
  LibraryItem item(
      key, SourceKind::local,
      extension.empty() ? filename : filename.substr(0, filename.size() - extension.size() - 1));
  item.capturedAt = store_.time();
  if (collectionID) item.collectionIDs.push_back(*collectionID);
  // The item's id names a folder of its own, so removeCopy can delete that folder whole without
  // touching another item's files.
  std::string path = "originals/";
  path += item.id;
  path += '/';
  path += makeUUID();
  if (!extension.empty()) {
    path += '.';
    path += lowercased(extension);
  }
  Attachment attachment(kind, AssetRole::original, filename, path, std::nullopt);
  attachment.byteCount = inspection.size;
  item.attachments.push_back(attachment);
  const LibraryPaths& paths = store_.paths();
  // Until the item is recorded nothing refers to the copy: it goes whenever
  // the import stops short of that.
  const auto removeCopy = [&] {
    // Removal errors are dropped so that they do not replace the exception being rethrown.
    std::error_code ignored;
    fs::remove_all(paths.resolve("originals/" + item.id), ignored);
  };
  bool recorded = false;
  try {
    copyImport(url, paths.resolve(path));
    recorded = store_.persist(item, true);
  } catch (...) {
    removeCopy();
    throw;
  }
  if (!recorded) {
    // Another writer saved these bytes first: its item stands, this copy goes.
    removeCopy();
    // The other writer's item may itself be gone by now, in which case the id is empty.
    const std::optional<LibraryItem> first = store_.lock().existing(key);
    return ImportedFile{first ? first->id : std::string(), false};
  }

  // The item is already recorded, so an exception from here on leaves it in place with its
  // unprocessed attachment.
  const Attachment processed = processor_.process(attachment, item.id, paths);
  auto session = store_.lock();
  // Read again under the lock that also covers the write, so that edits made during processing are
  // kept and an item deleted meanwhile is not brought back.
  std::optional<LibraryItem> stored = session.item(item.id);
  if (!stored) return ImportedFile{item.id, true};
  stored->attachments = {processed};
  session.persist(*stored, false);
  return ImportedFile{item.id, true};
}

}  // namespace stowlet
