// Import of an export folder. Everything in the folder is untrusted: the
// manifest is bounded and strictly decoded, and a file is copied in only when
// its path stays under originals/ of the folder and names a regular file. The
// store's mutex is released while files are copied and thumbnails made; each
// item is then inserted in one short transaction. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "items/LibraryItem.h"
#include "media/MediaProcessor.h"
#include "transfer/ImportResult.h"
#include "transfer/TransferProgress.h"

namespace stowlet {

class ExportManifestReader;
class LibraryStore;
struct ImportedCopies;

struct ExportedSnapshot;
// An export's snapshots by the id its items had there.
using ExportedSnapshots = std::unordered_map<std::string, std::vector<ExportedSnapshot>>;

class ExportImport {
 public:
  explicit ExportImport(LibraryStore& store) : store_(store) {}

  // Merges the export folder `from`: new ids, collections by name, files
  // copied in under new names, fresh thumbnails. A foreign or damaged
  // manifest (its outline, header or collections) stops it before anything
  // is written. An item whose record does not decode or holds a field no
  // capture or edit here makes is skipped, and one whose files or insertion
  // fail is listed as failed; the others go on. A stop request is honoured
  // between items; `progress` hears of each item, imported or not.
  ImportResult importExport(const std::filesystem::path& from, std::stop_token stop = {},
                            const TransferProgress& progress = {});

 private:
  // Imports the item at `index` of the manifest, or counts it as a duplicate
  // or a failure in `result`.
  void importOne(const ExportManifestReader& manifest, std::size_t index,
                 const std::filesystem::path& folder,
                 const std::unordered_map<std::string, std::string>& collectionMap,
                 ImportedCopies& copies, const ExportedSnapshots& snapshots, ImportResult& result);
  // Copies one exported item's files in (a file already copied by this
  // import is linked instead), makes its thumbnails and inserts it; its new
  // id. Nothing when an item with its identity appeared meanwhile.
  std::optional<std::string> importExportedItem(
      LibraryItem item, const std::filesystem::path& from,
      const std::unordered_map<std::string, std::string>& collectionMap, ImportedCopies& copies);
  // Keeps an imported item's exported snapshots as snapshots of `itemID`;
  // each that fails is a line of `result`'s failures, the item staying.
  void importSnapshots(const std::vector<ExportedSnapshot>& snapshots,
                       const std::filesystem::path& from, const std::string& itemID,
                       ImportResult& result);

  LibraryStore& store_;
  const MediaProcessor processor_{};
};

}  // namespace stowlet
