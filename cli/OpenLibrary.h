// The library a command works on, and what every command asks of it first:
// where it is, whether it exists, which item a typed id means and which
// collection a typed name means. The commands reach the core's operations
// through the accessors below, so that they name each group of operations in
// one place. One thread.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "library/CollectionEdits.h"
#include "library/LibraryListing.h"
#include "library/SortedListing.h"

namespace stowlet::cli {

// Where the library is: $STOWLET_LIBRARY_PATH, or the default folder.
std::filesystem::path libraryRoot();
// Throws "No library at PATH; ..." (naming the command that makes one) when `root` holds no
// library, so that a mistyped path is refused instead of becoming a new, empty library.
void requireLibrary(const std::filesystem::path& root);
// Until the next library opens, its preparation for this version (indexes an
// older build's library lacks) is shown: progress on a terminal, one line on
// standard error elsewhere.
void reportPreparation();

// The core's groups of operations, as the commands name them.
using ListingOperations = LibraryListing;  // items of a query, counts
using SortedOperations = SortedListing;    // pages in every order, of one kind
using EditOperations = CollectionEdits;    // collections, favourites, trash, tags, notes
using InboxOperations = CaptureInbox;      // captures waiting, failed or done

class OpenLibrary {
 public:
  // Whether a command may make a new library when there is none at the root.
  // Commands that only read or change what is there refuse with "No library
  // at PATH.", so a mistyped path does not become an empty library.
  enum class IfMissing { refuse, create };

  explicit OpenLibrary(IfMissing ifMissing);

  const std::filesystem::path& root() const { return store_->paths().root(); }
  LibraryStore& store() { return *store_; }

  // Each works on the store and costs nothing to make.
  ListingOperations listing() { return ListingOperations(*store_); }
  SortedOperations sortedListing() { return SortedOperations(*store_); }
  EditOperations edits() { return EditOperations(*store_); }
  InboxOperations inbox() { return InboxOperations(*store_); }

  // The full id of the item that `typed` names: a whole id or a unique
  // beginning of one, in either letter case. Throws StowletError when no
  // item or several items match (naming the candidates).
  std::string itemID(const std::string& typed);
  // The ids of several typed ids, each resolved as above; an unknown one is
  // named in the error.
  ItemIDs itemIDs(const std::vector<std::string>& typed);
  // At most `limit` ids that begin with `typed`, in either letter case.
  std::vector<std::string> idsStartingWith(const std::string& typed, std::size_t limit);
  // The stored items of typed ids, in the order typed, each once.
  std::vector<LibraryItem> items(const std::vector<std::string>& typed);

  // The collection named `name`: its exact name, else the same name in
  // another letter case, else its id. Throws "No collection is named NAME."
  LibraryCollection collection(const std::string& name);
  std::optional<LibraryCollection> findCollection(const std::string& name);
  // Names by collection id.
  std::map<std::string, std::string> collectionNames();

 private:
  std::string resolve(const std::string& typed, bool alone);

  std::unique_ptr<LibraryStore> store_;
};

}  // namespace stowlet::cli
