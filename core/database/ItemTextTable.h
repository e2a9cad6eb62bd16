// Searchable text of an item beyond its record: a page's readable text, text
// recognised in its pictures or documents. Each row is one text of one item
// from one source ("snapshot:<id>", "picture:<position>", "poster:<position>",
// "pdf:<position>:<page>"), indexed in item_text_search with the tokenizer of
// item_search, so that a search finds items by it after the matches of their
// own fields. Kept beside the items, never in their JSON. A library opened
// read-only may lack the tables; then every read is empty. Works on a held
// session; the caller opens a transaction where several writes belong together.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "database/LibraryStore.h"

namespace stowlet {

class ItemTextTable {
 public:
  explicit ItemTextTable(LibraryStore::Session& session) : session_(session) {}

  // Stores `text` as the item's text from `source`, in place of any before.
  void put(const std::string& itemID, const std::string& source, const std::string& text);
  void remove(const std::string& itemID, const std::string& source);
  void removeItem(const std::string& itemID);
  // The item's texts as (source, text), by source.
  std::vector<std::pair<std::string, std::string>> forItem(const std::string& itemID);
  // Deletes rows whose item no longer exists; the number removed.
  std::int64_t sweepOrphans();

  // True when the library has the tables (any library opened for writing).
  bool present();

 private:
  LibraryStore::Session& session_;
};

// The source name of a snapshot's readable text.
inline std::string snapshotTextSource(const std::string& snapshotID) {
  return "snapshot:" + snapshotID;
}

}  // namespace stowlet
