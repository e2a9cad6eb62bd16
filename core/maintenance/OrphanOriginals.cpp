/*
 * Finds files in the per-item folders that no stored item points to, and deletes those old enough.
 * scan() walks the folders, sorts the files by age, and then drops every file whose location an
 * item names. remove() starts from such a scan and checks each file once more before unlinking it.
 * Both sides of the comparison pass through located(), so a file and a reference match only as
 * equal normalized strings.
 */
#include "maintenance/OrphanOriginals.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "files/PosixFile.h"
#include "items/LibraryItem.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

double changedAt(const struct stat& info) {
  return static_cast<double>(info.st_ctim.tv_sec) + static_cast<double>(info.st_ctim.tv_nsec) / 1e9;
}

// The location a stored path names, or nullopt for one the library refuses.
std::optional<std::string> located(const LibraryPaths& paths, const std::string& relative) {
  // Normalizing is by text alone: "a/./b" and "a/b" become one string, while symbolic links are
  // not looked up.
  try {
    return paths.resolve(relative).lexically_normal().string();
  } catch (const std::exception&) {
    // A refused reference protects nothing, and a refused file is left out of the scan, so it is
    // never removed.
    return std::nullopt;
  }
}

// Every item field that holds a library path has to be added here; files named only by a field
// left out would count as orphans and be deleted once old enough.
void addReferences(const LibraryPaths& paths, const LibraryItem& item,
                   std::unordered_set<std::string>& referenced) {
  const auto add = [&](const std::optional<std::string>& relative) {
    if (!relative) return;
    if (auto location = located(paths, *relative)) referenced.insert(std::move(*location));
  };
  for (const Attachment& attachment : item.attachments) {
    add(attachment.path);
    add(attachment.thumbnailPath);
  }
  add(item.avatarPath);
  if (item.quotedPost) add(item.quotedPost->avatarPath);
  for (const PostContext& post : item.thread) add(post.avatarPath);
}

struct Found {
  std::string relative;
  std::string location;
  std::int64_t bytes = 0;
};

}  // namespace

OrphanScan OrphanOriginals::scan() {
  const LibraryPaths& paths = store_.paths();
  // With the time at 10000 the cutoff is 6400: a file changed at 6400 is old, one changed at 6401
  // is young.
  const double oldest = store_.time() - kSafeAge;
  std::vector<Found> old;
  OrphanScan result;

  std::vector<Found> youngFiles;
  for (const char* folder : LibraryPaths::kItemFolders) {
    forEachRegularFile(paths.root() / folder, [&](const fs::path& path, const struct stat& info) {
      const std::string relative = path.lexically_relative(paths.root()).generic_string();
      const std::optional<std::string> location = located(paths, relative);
      if (!location) return;
      // st_blocks counts units of 512 bytes, so a 1-byte file that occupies 8 blocks counts as
      // 4096.
      Found found{relative, *location, static_cast<std::int64_t>(info.st_blocks) * 512};
      (changedAt(info) <= oldest ? old : youngFiles).push_back(std::move(found));
    });
  }

  std::unordered_set<std::string> referenced;
  for (const LibraryItem& item : store_.allItems()) addReferences(paths, item, referenced);
  for (Found& found : old) {
    if (referenced.contains(found.location)) continue;
    result.bytes += found.bytes;
    result.files.push_back(std::move(found.relative));
  }
  for (Found& found : youngFiles) {
    if (!referenced.contains(found.location))
      result.recentFiles.push_back(std::move(found.relative));
  }
  result.recent = static_cast<std::int64_t>(result.recentFiles.size());
  return result;
}

OrphanScan OrphanOriginals::remove() {
  const OrphanScan found = scan();
  const double oldest = store_.time() - kSafeAge;
  OrphanScan removed;
  removed.recentFiles = found.recentFiles;
  removed.recent = found.recent;
  for (const std::string& relative : found.files) {
    std::optional<std::string> location = located(store_.paths(), relative);
    struct stat info {};
    // Linked or replaced since the scan: someone is at work on it.
    if (!location || ::lstat(location->c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        changedAt(info) > oldest) {
      continue;
    }
    // A file that could not be unlinked stays out of the result, so the list and its bytes cover
    // only names that are gone.
    if (::unlink(location->c_str()) != 0) continue;
    removed.bytes += static_cast<std::int64_t>(info.st_blocks) * 512;
    removed.files.push_back(relative);
  }
  return removed;
}

}  // namespace stowlet
