/*
 * Keeps archived pages as a file plus a row, and orders the two so that a row is committed only
 * once its file is in place. Both ways of adding take the same steps: record checks the input and
 * picks the id and path, the caller puts the file there, and commit stores the row and text or
 * deletes the file. Removal runs the other way, row first. No lock is held here while files are
 * written or moved, which is why commit looks the item up again.
 */
#include "library/SnapshotStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "database/ItemTextTable.h"
#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "files/PosixFile.h"
#include "items/LibraryItem.h"
#include "support/FileDescriptor.h"
#include "support/StowletError.h"
#include "support/Uuid.h"

namespace stowlet {
namespace fs = std::filesystem;
namespace {

// The file name extension of each media type a snapshot may have.
std::optional<std::string> extensionOf(const std::string& type) {
  if (type == "text/html") return "html";
  if (type == "multipart/related") return "mhtml";
  return std::nullopt;
}

// A rename changes the folder's entries, which syncing the file alone does not cover. A folder
// that cannot be opened is passed over without an error.
void flushFolder(const fs::path& folder) {
  const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

// Runs before anything is written, so a refused source, type or item leaves no file behind. The
// caller fills in bytes.
SnapshotRecord SnapshotStore::record(const std::string& itemID, const SnapshotInput& input) const {
  if (input.source != kSnapshotFromBrowser && input.source != kSnapshotFetched) {
    throw StowletError("A snapshot's source must be \"browser\" or \"fetched\", not \"" +
                       input.source + "\".");
  }
  const std::optional<std::string> extension = extensionOf(input.type);
  if (!extension) {
    throw StowletError("A snapshot must be text/html or multipart/related, not \"" + input.type +
                       "\".");
  }
  if (!store_.item(itemID)) throw StowletError("No item has the id " + itemID + ".");
  SnapshotRecord record;
  record.id = makeUUID();
  record.itemID = itemID;
  record.taken = input.taken.value_or(store_.time());
  record.source = input.source;
  record.type = input.type;
  // Relative to the library's root: item a1 and snapshot b2 of type multipart/related give
  // snapshots/a1/b2.mhtml.
  record.file = std::string(kFolder) + "/" + itemID + "/" + record.id + "." + *extension;
  return record;
}

SnapshotRecord SnapshotStore::add(const std::string& itemID, std::string_view content,
                                  const SnapshotInput& input) {
  SnapshotRecord made = record(itemID, input);
  const fs::path target = store_.paths().resolve(made.file);
  createPrivateFolder(target.parent_path());
  writeFileAtomically(target, content, AtomicWrite{0600});
  made.bytes = static_cast<std::int64_t>(content.size());
  return commit(std::move(made), input);
}

SnapshotRecord SnapshotStore::addFile(const std::string& itemID, const fs::path& file,
                                      const SnapshotInput& input) {
  SnapshotRecord made = record(itemID, input);
  const fs::path target = store_.paths().resolve(made.file);
  createPrivateFolder(target.parent_path());
  {
    // The bytes reach the disk before the name does.
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) throw std::system_error(errno, std::generic_category(), file.string());
    ::fsync(fd.get());
  }
  // The same 0600 that add uses, set before the rename so that the file never has wider rights
  // under its final name.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  // A rename cannot cross volumes: it throws then, before any row exists.
  fs::rename(file, target);
  flushFolder(target.parent_path());
  made.bytes = static_cast<std::int64_t>(fs::file_size(target));
  return commit(std::move(made), input);
}

SnapshotRecord SnapshotStore::commit(SnapshotRecord made, const SnapshotInput& input) {
  try {
    auto session = store_.lock();
    session.transaction([&] {
      // The item may have been deleted while the file was written.
      if (!session.item(made.itemID)) throw StowletError("No item has the id " + made.itemID + ".");
      SnapshotTable(session).insert(made);
      // Without text no entry is made, and readableText answers with an empty string.
      if (!input.readableText.empty()) {
        ItemTextTable(session).put(made.itemID, snapshotTextSource(made.id), input.readableText);
      }
    });
  } catch (...) {
    // The error code keeps a failed delete from replacing the exception that is passed on.
    std::error_code ignored;
    fs::remove(store_.paths().resolve(made.file), ignored);
    throw;
  }
  return made;
}

std::vector<SnapshotRecord> SnapshotStore::list(const std::string& itemID) {
  auto session = store_.lock();
  return SnapshotTable(session).forItem(itemID);
}

std::optional<SnapshotRecord> SnapshotStore::find(const std::string& snapshotID) {
  auto session = store_.lock();
  return SnapshotTable(session).find(snapshotID);
}

std::string SnapshotStore::readableText(const std::string& itemID, const std::string& snapshotID) {
  auto session = store_.lock();
  const std::string source = snapshotTextSource(snapshotID);
  for (auto& [from, text] : ItemTextTable(session).forItem(itemID)) {
    if (from == source) return std::move(text);
  }
  return {};
}

bool SnapshotStore::remove(const std::string& snapshotID) {
  // Kept outside the block because the file's path is still needed once the row is gone and the
  // lock released.
  std::optional<SnapshotRecord> found;
  {
    auto session = store_.lock();
    found = SnapshotTable(session).find(snapshotID);
    if (!found) return false;
    session.transaction([&] {
      SnapshotTable(session).remove(snapshotID);
      ItemTextTable(session).remove(found->itemID, snapshotTextSource(snapshotID));
    });
  }
  // The row went first: a file without a row is what repair removes, a row
  // without its file is a loss.
  std::error_code ignored;
  // The result speaks for the row: a file that is already gone or cannot be deleted still gives
  // true.
  fs::remove(location(*found), ignored);
  return true;
}

fs::path SnapshotStore::location(const SnapshotRecord& record) const {
  return store_.paths().resolve(record.file);
}

}  // namespace stowlet
