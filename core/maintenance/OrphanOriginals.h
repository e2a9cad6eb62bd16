// Files in the per-item folders (originals/, thumbnails/, previews/) that no
// item refers to: what a process killed between putting a download, a copy
// or a thumbnail in place and recording it leaves behind. Only files
// unchanged for longer than a safe age are taken, so a file that another
// process is about to record is never touched. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stowlet {

class LibraryStore;

struct OrphanScan {
  // Relative paths of unreferenced files older than the safe age, each
  // starting with the folder it is in ("thumbnails/...").
  std::vector<std::string> files;
  std::int64_t bytes = 0;  // allocated on disk by `files`
  // Unreferenced files younger than the safe age, left alone for now: their
  // relative paths, and how many.
  std::vector<std::string> recentFiles;
  std::int64_t recent = 0;
};

class OrphanOriginals {
 public:
  // A writer records a file within moments of putting it in place;
  // an hour leaves room for any stalled writer. Age counts from the file's
  // last change of contents or of its links (ctime), which nobody can set
  // back, so a file linked or moved in just now is young whatever its
  // modification time says.
  static constexpr double kSafeAge = 3600;

  explicit OrphanOriginals(LibraryStore& store) : store_(store) {}

  // Walks the per-item folders first and reads the items after, so a file
  // found old enough had its record, if it ever gets one, written before the
  // read.
  OrphanScan scan();
  // Removes what a fresh scan finds, each file checked again just before;
  // returns what was removed (and the recent ones kept).
  OrphanScan remove();

 private:
  LibraryStore& store_;
};

}  // namespace stowlet
