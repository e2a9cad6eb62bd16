// The snapshot a capture names (CapturePayload::snapshotUpload), taken from
// its finished upload in staging/snapshots/ into the item's snapshots. An
// upload that never completed, or was refused for its size, leaves the item
// as saved and a note on it saying the page's snapshot is missing. Any thread.
#pragma once

#include <optional>
#include <string>

namespace stowlet {

class LibraryStore;

// The note put on an item whose snapshot did not arrive whole.
inline constexpr const char* kSnapshotMissingNote =
    "The page's snapshot did not arrive whole, so the item was saved without it.";

// Keeps the upload `uploadID` as a snapshot of the item `itemID` and removes
// the upload; nullopt when it was kept, else the reason it was not, which
// is also noted on the item. Never throws for the upload's faults.
std::optional<std::string> keepUploadedSnapshot(LibraryStore& store, const std::string& itemID,
                                                const std::string& uploadID);

}  // namespace stowlet
