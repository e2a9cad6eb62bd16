// The formats bookmarks come in, one reader each, tried in order on a file's
// content: the first that recognises it reads it. Readers never fetch and
// never fail on an odd entry: they keep what they can read and leave the
// address's judgement to LinkCapture. Pure; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "transfer/Bookmark.h"

namespace stowlet {

struct BookmarkReader {
  const char* name;  // as the report and --format say it
  const char* description;
  bool (*recognises)(std::string_view content);
  // Throws StowletError when the file is of the format but cannot be read.
  std::vector<Bookmark> (*read)(std::string_view content);
};

// Every reader, in the order they are tried; the plain list of addresses,
// which recognises anything, comes last.
const std::vector<BookmarkReader>& bookmarkReaders();
// The reader `name` names, or nullptr.
const BookmarkReader* bookmarkReader(std::string_view name);
// The first reader that recognises `content`.
const BookmarkReader& readerFor(std::string_view content);

// The readers, each in a file of its own.
bool isNetscapeBookmarks(std::string_view content);
std::vector<Bookmark> readNetscapeBookmarks(std::string_view content);
bool isChromiumBookmarks(std::string_view content);
std::vector<Bookmark> readChromiumBookmarks(std::string_view content);
bool isLaterListCSV(std::string_view content);
std::vector<Bookmark> readLaterListCSV(std::string_view content);
bool isCollectionsCSV(std::string_view content);
std::vector<Bookmark> readCollectionsCSV(std::string_view content);
bool isManagerJSON(std::string_view content);
std::vector<Bookmark> readManagerJSON(std::string_view content);
bool isAddressList(std::string_view content);
std::vector<Bookmark> readAddressList(std::string_view content);

}  // namespace stowlet
