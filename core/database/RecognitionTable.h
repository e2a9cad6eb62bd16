// Which attachments have had their text read: one row per attachment
// position with the attachment id it was read from and, when it gave no
// text although it may hold some, the note that says why. The text itself
// lives in ItemTextTable. Derived data: a library opened read-only may lack
// the table, which then reads as empty. Works on a held session.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "database/LibraryStore.h"

namespace stowlet {

struct RecognitionState {
  std::size_t position = 0;
  std::string attachmentID;
  std::optional<std::string> note;
};

class RecognitionTable {
 public:
  explicit RecognitionTable(LibraryStore::Session& session) : session_(session) {}

  void put(const std::string& itemID, const RecognitionState& state);
  std::vector<RecognitionState> forItem(const std::string& itemID);
  // Drops the item's rows at positions from `count` on.
  void trim(const std::string& itemID, std::size_t count);
  void removeItem(const std::string& itemID);
  std::size_t sweepOrphans();
  // The ids of the items with a picture, video or file, in the order stored.
  std::vector<std::string> itemIDsWithAttachments();

 private:
  bool present();

  LibraryStore::Session& session_;
  std::optional<bool> present_;
};

}  // namespace stowlet
