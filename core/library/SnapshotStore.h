// An item's archived pages: each a file in the library's own snapshots/
// folder (snapshots/<item id>/<snapshot id>.<extension>, a folder that no
// sweep of originals or staging files touches) with its row in
// item_snapshots and its readable text among the item's searchable texts.
// The file is in place, flushed, before the row that names it is committed,
// so a row never names a file that a crash lost; a file without a row is
// what repair finds and removes. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/SnapshotTable.h"

namespace stowlet {

class LibraryStore;

struct SnapshotInput {
  std::string source = kSnapshotFromBrowser;  // or kSnapshotFetched
  std::string type = "text/html";             // the media type of the content
  std::optional<double> taken;                // now when absent
  std::string readableText;                   // searchable; may be empty
};

class SnapshotStore {
 public:
  explicit SnapshotStore(LibraryStore& store) : store_(store) {}

  // Keeps `content` as a new snapshot of the item. Throws StowletError when
  // the item does not exist or the source or type is not one kept.
  SnapshotRecord add(const std::string& itemID, std::string_view content,
                     const SnapshotInput& input);
  // The same for a finished file (in staging/, on the library's volume),
  // which is moved into place.
  SnapshotRecord addFile(const std::string& itemID, const std::filesystem::path& file,
                         const SnapshotInput& input);
  // The item's snapshots, oldest first.
  std::vector<SnapshotRecord> list(const std::string& itemID);
  std::optional<SnapshotRecord> find(const std::string& snapshotID);
  // The readable text stored with a snapshot; empty when there is none.
  std::string readableText(const std::string& itemID, const std::string& snapshotID);
  // Removes the row, its text and its file; false when there is no such snapshot.
  bool remove(const std::string& snapshotID);
  // Where the snapshot's file lies.
  std::filesystem::path location(const SnapshotRecord& record) const;

  // The folder that holds every item's snapshots, relative to the root.
  static constexpr const char* kFolder = "snapshots";

 private:
  SnapshotRecord record(const std::string& itemID, const SnapshotInput& input) const;
  // Commits the row and text of a file already in place; removes the file
  // when that fails.
  SnapshotRecord commit(SnapshotRecord record, const SnapshotInput& input);

  LibraryStore& store_;
};

}  // namespace stowlet
