// Bookmark files to captures: each file read by the reader its content
// calls for, every entry turned into a link with its folders as a
// collection (or as tags) and queued through a LinkQueue, never fetched.
// Request ids come from the file's content and the entry's place in it, so
// a run killed part-way and run again queues the rest and nothing twice.
// One thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "transfer/LinkQueue.h"

namespace stowlet {

struct BookmarkImportOptions {
  // Folders become tags (each folder's name) instead of one collection named
  // by their path ("Work / Reading").
  bool foldersAsTags = false;
  // Given to every entry besides its own.
  std::vector<std::string> tags;
  // The reader to use instead of the one the content calls for.
  std::string format;
  std::size_t batchSize = 5'000;
};

// What became of one file.
struct BookmarkFileResult {
  std::filesystem::path file;
  std::string format;  // the reader's name
  std::size_t entries = 0;
};

class BookmarkImport {
 public:
  // Called after each batch: entries handled in this file so far, of all.
  using Progress = std::function<void(std::size_t done, std::size_t total)>;

  BookmarkImport(LibraryStore& store, BookmarkImportOptions options)
      : queue_(store), options_(std::move(options)) {}

  // Reads and queues one file. Throws StowletError when it cannot be read or
  // is of its format but damaged; nothing of it is queued then.
  BookmarkFileResult importFile(const std::filesystem::path& file, const Progress& progress = {});

  const LinkTally& tally() const { return queue_.tally(); }

 private:
  LinkQueue queue_;
  BookmarkImportOptions options_;
};

// The Bookmarks files of every profile of a Chromium-family browser
// (`browser` as NativeHostInstaller names them) under `configHome`; throws
// StowletError for an unknown browser.
std::vector<std::filesystem::path> browserBookmarkFiles(const std::string& browser,
                                                        const std::filesystem::path& configHome);

}  // namespace stowlet
