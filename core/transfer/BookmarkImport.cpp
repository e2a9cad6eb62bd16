/*
 * Turns one bookmark file into queued links in three stages: load the text, let a reader parse it
 * into a vector, then send that vector through in batches. While the calling thread queues one
 * batch, an async task prepares the next, so at most one batch waits ahead. Entries are moved out
 * of the vector as batches are built, which makes the run single-pass. browserBookmarkFiles only
 * finds paths, which a caller can hand to importFile one at a time.
 */
#include "transfer/BookmarkImport.h"

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>

#include "browser/NativeHostInstaller.h"
#include "files/LibraryPaths.h"
#include "support/StowletError.h"
#include "transfer/BookmarkReader.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

constexpr const char* kFolderSeparator = " / ";

// The folder check comes first because on some platforms a folder opens as a stream without error.
// An empty file is no error and gives an empty string.
std::string contentOf(const fs::path& file) {
  std::error_code error;
  if (fs::is_directory(file, error)) {
    throw StowletError("Could not import " + file.string() + ": it is a folder, not a file.");
  }
  // Opened read-only: a browser may hold its own file open meanwhile, and
  // writes it whole by renaming, so a read sees one version of it.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw StowletError("Could not read " + file.string() + ".");
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw StowletError("Could not read " + file.string() + ".");
  return std::move(content).str();
}

// Empties most of `bookmark` by moving from it, so call it once per entry. Tags end up in the
// order own, folders (if asked for), then the options' tags, and repeats are not removed here.
LinkDetails detailsOf(Bookmark& bookmark, const BookmarkImportOptions& options) {
  LinkDetails details;
  details.url = std::move(bookmark.url);
  details.title = std::move(bookmark.title);
  details.description = std::move(bookmark.description);
  details.notes = std::move(bookmark.notes);
  details.savedAt = bookmark.savedAt;
  details.tags = std::move(bookmark.tags);
  if (options.foldersAsTags) {
    details.tags.insert(details.tags.end(), bookmark.folders.begin(), bookmark.folders.end());
  } else if (!bookmark.folders.empty()) {
    std::string path;
    for (const std::string& folder : bookmark.folders) {
      if (!path.empty()) path += kFolderSeparator;
      path += folder;
    }
    details.collection = std::move(path);
  }
  details.tags.insert(details.tags.end(), options.tags.begin(), options.tags.end());
  return details;
}

}  // namespace

// Format choice, parsing and digest all come before the first queue call, so a throw from any of
// them leaves nothing queued.
BookmarkFileResult BookmarkImport::importFile(const fs::path& file, const Progress& progress) {
  const std::string content = contentOf(file);
  const BookmarkReader* reader = nullptr;
  if (!options_.format.empty()) {
    reader = bookmarkReader(options_.format);
    if (!reader) throw StowletError("Unknown bookmark format: " + options_.format + ".");
  } else {
    reader = &readerFor(content);
  }
  std::vector<Bookmark> bookmarks = reader->read(content);
  // The same file, wherever it lies, gives the same ids, entry by entry.
  const std::string fileDigest = LibraryPaths::digestText(content);
  BookmarkFileResult result{file, reader->name, bookmarks.size()};
  // Each batch is made ready while the one before it is written.
  std::future<std::vector<PreparedLink>> next;
  // One past the last entry of the batch held in `next`.
  std::size_t nextEnd = 0;
  // Takes entries from `start` up to batchSize of them: 12,000 entries at 5,000 a batch end at
  // 5,000, 10,000 and 12,000. The id uses the index in the whole file, so another batch size gives
  // the same ids.
  const auto makeReady = [&](std::size_t start) {
    const std::size_t end = std::min(bookmarks.size(), start + options_.batchSize);
    Links batch;
    batch.reserve(end - start);
    for (std::size_t index = start; index < end; ++index) {
      batch.emplace_back(detailsOf(bookmarks[index], options_),
                         "import-" + fileDigest.substr(0, 32) + "-" + std::to_string(index));
    }
    nextEnd = end;
    // The task owns its batch outright and shares nothing with this thread. An exception in
    // prepare comes out of next.get().
    next = std::async(std::launch::async,
                      [batch = std::move(batch)] { return LinkQueue::prepare(batch); });
  };
  // A file with no entries still makes one empty round, reporting progress as 0 of 0.
  makeReady(0);
  while (next.valid()) {
    std::vector<PreparedLink> ready = next.get();
    // Read before makeReady overwrites it. get() leaves `next` invalid, so the loop ends once no
    // further batch is started.
    const std::size_t done = nextEnd;
    if (done < bookmarks.size()) makeReady(done);
    queue_.queue(std::move(ready));
    if (progress) progress(done, bookmarks.size());
  }
  return result;
}

std::vector<fs::path> browserBookmarkFiles(const std::string& browser, const fs::path& configHome) {
  const auto& browsers = NativeHostInstaller::browsers();
  const auto found = std::find_if(browsers.begin(), browsers.end(),
                                  [&](const auto& known) { return known.id == browser; });
  if (found == browsers.end()) {
    std::string names;
    for (const auto& known : browsers) names += (names.empty() ? "" : ", ") + known.id;
    throw StowletError("Unknown browser: " + browser + " (one of " + names + ").");
  }
  const fs::path folder = configHome / found->supportFolder;
  std::vector<fs::path> files;
  std::error_code error;
  // A missing or unreadable folder sets `error`, skips the loop and ends in the exception below.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path candidate = it->path() / "Bookmarks";
    std::error_code ignored;
    if (it->is_directory(ignored) && fs::is_regular_file(candidate, ignored))
      files.push_back(candidate);
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    throw StowletError("No bookmarks of " + found->name + " in " + folder.string() +
                       ": none of its profiles holds a Bookmarks file.");
  }
  return files;
}

}  // namespace stowlet
