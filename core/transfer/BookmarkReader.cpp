/*
 * Holds one table of readers and two ways to search it: by exact name, or by asking each
 * recogniser in turn. The table is a function-local static, built on first use, so pointers and
 * references into it stay valid afterwards.
 */
#include "transfer/BookmarkReader.h"

#include "support/Text.h"

namespace stowlet {

const std::vector<BookmarkReader>& bookmarkReaders() {
  static const std::vector<BookmarkReader> readers{
      {"html", "bookmark HTML, as browsers and most tools export it", &isNetscapeBookmarks,
       &readNetscapeBookmarks},
      {"chromium", "a Chromium-family browser's Bookmarks file", &isChromiumBookmarks,
       &readChromiumBookmarks},
      {"later-csv", "a read-later list's CSV (title, url, time_added, tags, status)",
       &isLaterListCSV, &readLaterListCSV},
      {"collections-csv",
       "a bookmark collection's CSV (id, title, note, excerpt, url, folder, tags, created)",
       &isCollectionsCSV, &readCollectionsCSV},
      {"json", "a bookmark manager's JSON export (url or href, title, tags, dates)", &isManagerJSON,
       &readManagerJSON},
      {"list", "a plain list of addresses, one a line", &isAddressList, &readAddressList},
  };
  return readers;
}

const BookmarkReader* bookmarkReader(std::string_view name) {
  for (const BookmarkReader& reader : bookmarkReaders()) {
    if (name == reader.name) return &reader;
  }
  return nullptr;
}

// Only the local view loses the mark: the chosen reader is later given the caller's content with
// the mark still there, and must cope with it itself.
const BookmarkReader& readerFor(std::string_view content) {
  // A byte-order mark says nothing of the format.
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  for (const BookmarkReader& reader : bookmarkReaders()) {
    if (reader.recognises(content)) return reader;
  }
  // This fallback relies on the last row of the table accepting whatever the others refuse.
  return bookmarkReaders().back();
}

}  // namespace stowlet
