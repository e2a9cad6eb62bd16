/*
 * Adds up the disk space of every regular file under the library root in one walk, sorting each by
 * its path prefix and, for originals, by media kind.
 */
#include "maintenance/StorageUsage.h"

#include <sys/stat.h>

#include <set>
#include <system_error>
#include <utility>

#include "files/LibraryPaths.h"
#include "files/PosixFile.h"
#include "media/MediaProcessor.h"

namespace fs = std::filesystem;

namespace stowlet {

StorageUsage storageUsage(const LibraryPaths& paths) {
  const fs::path& root = paths.root();
  StorageUsage usage;
  // The closing slash keeps a sibling such as "originals-old" from matching the prefix.
  const std::string originals = (root / "originals").string() + "/";
  const std::string snapshots = (root / "snapshots").string() + "/";
  std::set<std::pair<dev_t, ino_t>> counted;
  forEachRegularFile(root, [&](const fs::path& path, const struct stat& info) {
    // Space allocated on disk, which is what the user gets back by deleting;
    // a file with several names (an import links repeated files) once.
    std::int64_t size = static_cast<std::int64_t>(info.st_blocks) * 512;
    // The first name met carries the bytes and later ones add 0: three names for 4096 bytes give
    // 4096, 0, 0. The file counts below still rise for each name.
    if (info.st_nlink > 1 && !counted.insert({info.st_dev, info.st_ino}).second) size = 0;
    if (path.string().compare(0, snapshots.size(), snapshots) == 0) {
      usage.snapshots += size;
      ++usage.snapshotCount;
      return;
    }
    if (path.string().compare(0, originals.size(), originals) != 0) {
      usage.library += size;
      return;
    }
    switch (MediaProcessor::kind(path)) {
      case MediaKind::image:
      case MediaKind::gif:
        usage.photos += size;
        ++usage.photoCount;
        break;
      case MediaKind::video:
        usage.videos += size;
        ++usage.videoCount;
        break;
      case MediaKind::file:
        usage.files += size;
        ++usage.fileCount;
        break;
    }
  });
  return usage;
}

}  // namespace stowlet
