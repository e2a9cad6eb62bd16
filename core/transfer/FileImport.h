// Local files as items of source local, identified by their content: the
// same bytes under any name add nothing but a collection. Hashing, copying
// and thumbnails run without the store's mutex, so another writer may save
// the same bytes meanwhile; the insertion then finds its row and the copy is
// removed. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "media/MediaProcessor.h"
#include "transfer/ImportResult.h"

namespace stowlet {

class LibraryStore;

// The item a file became or already was.
struct ImportedFile {
  std::string itemID;
  bool added = false;  // false: its bytes were in the library already
};

class FileImport {
 public:
  explicit FileImport(LibraryStore& store) : store_(store) {}

  // Imports one local file as an item identified by its content; false when
  // the bytes were already in the library (the collection is then added to
  // that item).
  bool importFile(const std::filesystem::path& url,
                  const std::optional<std::string>& collectionID = std::nullopt,
                  std::stop_token stop = {});
  // The same, answering which item holds the file.
  ImportedFile importFileAs(const std::filesystem::path& url,
                            const std::optional<std::string>& collectionID = std::nullopt,
                            std::stop_token stop = {});

 private:
  LibraryStore& store_;
  const MediaProcessor processor_{};
};

// The files a selection stands for: files as given, folders walked for
// their visible regular files; symbolic links are skipped.
std::vector<std::filesystem::path> expandImportURLs(const std::vector<std::filesystem::path>& urls,
                                                    std::stop_token stop = {});
// Digest and size of a regular file; refuses anything else.
ImportInspection inspectImport(const std::filesystem::path& url, std::stop_token stop = {});
// Copies a file to `target`, making its folder first.
void copyImport(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace stowlet
