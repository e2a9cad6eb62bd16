#include "maintenance/StorageUsage.h"

#include <sys/stat.h>

#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "files/LibraryPaths.h"
#include "media/MediaProcessor.h"

namespace fs = std::filesystem;

namespace stowlet {

StorageUsage storageUsage(const LibraryPaths& paths) {
  const fs::path& root = paths.root();
  StorageUsage usage;
  const std::string originals = (root / "originals").string() + "/";
  // Folders still to visit. Entries that cannot be read are skipped; links
  // are never followed, so nothing outside the root is counted.
  std::vector<fs::path> folders{root};
  std::set<std::pair<dev_t, ino_t>> counted;
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator entry(folder, ec), end;
    for (; !ec && entry != end; entry.increment(ec)) {
      const fs::path& path = entry->path();
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        folders.push_back(path);
        continue;
      }
      if (!S_ISREG(info.st_mode)) continue;
      // Space allocated on disk, which is what the user gets back by deleting;
      // a file with several names (an import links repeated files) once.
      std::int64_t size = static_cast<std::int64_t>(info.st_blocks) * 512;
      if (info.st_nlink > 1 && !counted.insert({info.st_dev, info.st_ino}).second) size = 0;
      if (path.string().compare(0, originals.size(), originals) != 0) {
        usage.library += size;
        continue;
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
    }
  }
  return usage;
}

}  // namespace stowlet
