// What an export holds beyond the manifest and the originals, and how much
// of the library: one collection, and whatever a front writes beside the
// manifest (the static board). A plain value; any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "items/LibraryCollection.h"
#include "items/LibraryItem.h"
#include "transfer/ExportManifest.h"

namespace stowlet {

class LibraryPaths;

// The export as it is about to be completed: its folder with the originals
// copied (or, for `ExportOptions::meanwhile`, being copied), and the records
// that stowlet.json will hold (thumbnail paths still set, for whoever shows
// them).
struct ExportContents {
  const std::filesystem::path& folder;
  const std::vector<LibraryItem>& items;
  const std::vector<LibraryCollection>& collections;
  const std::vector<ExportedSnapshot>& snapshots;  // of those items, their files copied
  const LibraryPaths& paths;                       // the library's, to reach its thumbnails
  double exportedAt = 0;
};

struct ExportOptions {
  // Only the items of this collection outside the trash, each a member of
  // it alone, and only this collection: a collection handed to someone else
  // names none of the library's other collections.
  std::optional<std::string> collectionID;
  // Called once the originals are copied, before stowlet.json is written, so
  // a failure leaves no manifest (and so no importable export). Runs under
  // the store's mutex: it must not call the store.
  std::function<void(const ExportContents&)> beside;
  // Started on a thread of its own once the records are read, while the
  // originals and snapshots are being copied: the part of what goes beside
  // the manifest that needs only the records, so that its time overlaps the
  // copying. Its folder exists; the originals may not be there yet. Runs
  // under the store's mutex: it must not call the store. `beside` is called
  // after it returns; its failure stops the export as a failure of `beside`
  // does. The stop token asks it to give up when the copying failed.
  std::function<void(const ExportContents&, std::stop_token)> meanwhile = {};
};

}  // namespace stowlet
