// The CSV exports of a read-later list (title, url, time_added in Unix
// seconds, tags split by "|", status) and of a bookmark collection tool (id,
// title, note, excerpt, url, folder as a "/" path, tags split by ",",
// created in RFC 3339), each read by its table of columns.
#include "transfer/BookmarkReader.h"
#include "transfer/CSVRows.h"

namespace stowlet {
namespace {

const csv::Columns kLaterList{"url", "title", "", "", "time_added", "tags", "|", ""};
const csv::Columns kCollections{"url",     "title", "excerpt", "note",
                                "created", "tags",  ",",       "folder"};

}  // namespace

bool isLaterListCSV(std::string_view content) {
  return csv::hasColumns(csv::header(content), {"url", "time_added"});
}

std::vector<Bookmark> readLaterListCSV(std::string_view content) {
  return csv::read(content, kLaterList);
}

bool isCollectionsCSV(std::string_view content) {
  return csv::hasColumns(csv::header(content), {"url", "folder", "created"});
}

std::vector<Bookmark> readCollectionsCSV(std::string_view content) {
  return csv::read(content, kCollections);
}

}  // namespace stowlet
