// Disk space a library takes, by kind of managed original: a plain value and
// the walk over the library folder that fills it. Any thread.
#pragma once

#include <cstdint>

namespace stowlet {

class LibraryPaths;

struct StorageUsage {
  std::int64_t photos = 0;     // originals of kind image or gif, in bytes
  std::int64_t videos = 0;     // originals of kind video
  std::int64_t files = 0;      // originals of kind file
  std::int64_t snapshots = 0;  // archived pages under snapshots/
  std::int64_t library = 0;    // every other regular file under the root
  std::int64_t photoCount = 0;
  std::int64_t videoCount = 0;
  std::int64_t fileCount = 0;
  std::int64_t snapshotCount = 0;

  std::int64_t total() const { return photos + videos + files + snapshots + library; }
  bool operator==(const StorageUsage&) const = default;
};

// Disk space of the library by kind, never failing: entries that cannot be
// read are skipped and links are never followed.
StorageUsage storageUsage(const LibraryPaths& paths);

}  // namespace stowlet
