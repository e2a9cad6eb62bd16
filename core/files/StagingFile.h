// A file in the library's staging/ that its writer holds with an exclusive
// flock for as long as it exists, and the sweep that removes the files nobody
// holds any more (left behind by a writer that was killed). Any thread.
#pragma once

#include <cstdint>
#include <filesystem>

#include "support/FileDescriptor.h"

namespace stowlet {

class LibraryPaths;

class StagingFile {
 public:
  // Creates a new empty file "staging/<UUID>" (mode 0600) and locks it. The
  // lock lives on this object's own descriptor, so other opens of the path
  // (the writer's) leave it in place. Throws the platform's filesystem_error.
  explicit StagingFile(const LibraryPaths& paths);
  // Removes the file when it is still at its path, then lets the lock go.
  ~StagingFile();
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  FileDescriptor fd_;  // holds the lock
};

struct StagingSweep {
  std::int64_t files = 0;
  std::int64_t bytes = 0;  // allocated on disk
};

// Removes every regular file directly in staging/ that no writer holds. A
// file being written is locked by its StagingFile, so a sweep at any moment
// never takes one in use. Never throws; entries it cannot lock are kept.
StagingSweep sweepStaging(const LibraryPaths& paths);

}  // namespace stowlet
