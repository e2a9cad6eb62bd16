// The statements of the picture tables: each picture's or video poster's
// perceptual hash and dominant colours, keyed by item id and attachment
// position. Derived data, rebuilt on demand; a library opened read-only by an
// older build's file may lack the tables, which then read as empty. Works on
// a held session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/LibraryStore.h"
#include "items/PictureFingerprint.h"

namespace stowlet {

// What is stored for one attachment: the attachment id it was made from (a
// new one at that position makes it stale), and its fingerprint or the note
// that says why there is none.
struct StoredPicture {
  std::size_t position = 0;
  std::string attachmentID;
  std::optional<PictureFingerprint> fingerprint;
  std::optional<std::string> note;
};

struct PictureHash {
  std::string itemID;
  std::size_t position = 0;
  std::uint64_t hash = 0;
};

class PictureTable {
 public:
  explicit PictureTable(LibraryStore::Session& session) : session_(session) {}

  // Replaces what is stored for the attachment at `position`; the caller
  // opens the transaction.
  void put(const std::string& itemID, const StoredPicture& picture);
  // Everything stored for the item, by position.
  std::vector<StoredPicture> forItem(const std::string& itemID);
  // Drops the item's rows at positions from `count` on (attachments removed).
  void trim(const std::string& itemID, std::size_t count);
  void removeItem(const std::string& itemID);
  // The hashes of every item that exists and is not in the trash.
  std::vector<PictureHash> allHashes();
  // The ids of the items with a picture, video or GIF, in the order stored.
  std::vector<std::string> visualItemIDs();
  // Rows whose item no longer exists, deleted; returns how many.
  std::size_t sweepOrphans();

 private:
  bool present();

  LibraryStore::Session& session_;
  std::optional<bool> present_;
};

}  // namespace stowlet
