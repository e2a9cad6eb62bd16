// The snapshots of an item as `stowlet show` lists them, and the copy of
// one that `stowlet open --snapshot` hands to the desktop.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace stowlet {
class LibraryStore;
}

namespace stowlet::cli {

// "Snapshots:" and one numbered line per snapshot, oldest first; nothing
// when the item has none.
void writeSnapshots(LibraryStore& store, const std::string& itemID, std::ostream& out);

// A private copy of snapshot `number` (from 1; the newest when absent) of
// the item, ready to open in a browser: a policy at its very start keeps
// its scripts from running and its references from reaching anything.
// Throws UsageError for a number the item does not have, StowletError when
// it has none or its file is gone.
std::filesystem::path openableSnapshot(LibraryStore& store, const std::string& itemID,
                                       std::optional<std::size_t> number);

}  // namespace stowlet::cli
