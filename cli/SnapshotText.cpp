/*
 * Lists an item's snapshots with numbers and turns a chosen number back into a page that a browser
 * can open. writeSnapshots and openableSnapshot read the same SnapshotStore list, so a printed
 * number fits the later choice as long as the list has not changed in between. The stored page is
 * only read: its text, with kOpenedPolicy in front, is written to a private folder, and the path
 * of that copy is returned.
 */
#include "SnapshotText.h"

#include <cstdlib>

#include "ErrorText.h"
#include "Formatting.h"
#include "files/LibraryPaths.h"
#include "files/PosixFile.h"
#include "library/SnapshotStore.h"
#include "support/StowletError.h"

namespace fs = std::filesystem;

namespace stowlet::cli {
namespace {

// Put before the page's own markup, so it holds from the first element on.
constexpr const char* kOpenedPolicy =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src "
    "'none'; img-src data:; style-src 'unsafe-inline' data:; font-src data:; media-src data:; "
    "form-action 'none'; base-uri 'none'\">\n";

fs::path privateFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative XDG_RUNTIME_DIR falls back to the system's temporary folder.
  const fs::path base =
      runtime != nullptr && runtime[0] == '/' ? fs::path(runtime) : fs::temp_directory_path();
  fs::path folder = base / "stowlet-snapshots";
  createPrivateFolder(folder);
  return folder;
}

}  // namespace

void writeSnapshots(LibraryStore& store, const std::string& itemID, std::ostream& out) {
  const std::vector<SnapshotRecord> snapshots = SnapshotStore(store).list(itemID);
  if (snapshots.empty()) return;
  out << "Snapshots:\n";
  std::size_t number = 0;
  for (const SnapshotRecord& record : snapshots) {
    out << "  " << ++number << ". " << localDateTime(record.taken) << "  "
        << (record.source == kSnapshotFetched ? "fetched" : "browser") << "  "
        << humanBytes(static_cast<std::uint64_t>(record.bytes)) << "  " << record.file << "\n";
  }
}

fs::path openableSnapshot(LibraryStore& store, const std::string& itemID,
                          std::optional<std::size_t> number) {
  SnapshotStore snapshots(store);
  const std::vector<SnapshotRecord> list = snapshots.list(itemID);
  if (list.empty()) {
    throw StowletError("This item has no snapshot; save the page from the browser to keep one.");
  }
  // With three snapshots and no number, chosen is 3 and list[2], the last one, is taken.
  const std::size_t chosen = number.value_or(list.size());
  // Zero has to be refused here: chosen - 1 is unsigned and would wrap to a huge index.
  if (chosen < 1 || chosen > list.size()) {
    throw UsageError("This item has " +
                     counted(static_cast<std::int64_t>(list.size()), "snapshot", "snapshots") +
                     "; choose --snapshot 1" +
                     (list.size() > 1 ? " to " + std::to_string(list.size()) : std::string()) +
                     ".");
  }
  const SnapshotRecord& record = list[chosen - 1];
  if (record.type != "text/html") {
    throw StowletError("This snapshot is kept as " + record.type + ", not as a page to open.");
  }
  // With an error code, a failed lookup answers false instead of throwing, and so ends in the
  // message below.
  std::error_code error;
  if (!fs::is_regular_file(snapshots.location(record), error)) {
    throw StowletError("The snapshot's file is missing: " + record.file + ".");
  }
  const std::optional<std::string> page = readWholeFile(snapshots.location(record));
  // Named by the record's id, so opening the same snapshot again writes to the same path.
  fs::path copy = privateFolder() / (record.id + ".html");
  writeFileAtomically(copy, kOpenedPolicy + *page, AtomicWrite{0600, false});
  return copy;
}

}  // namespace stowlet::cli
