// Fills the picture tables: for each picture, GIF and video poster of an
// item, the perceptual hash and dominant colours of its thumbnail. Run for
// each capture `stowlet process` saves, by `stowlet index` over the library
// and by `repair` for what is missing. Work already stored for the same
// attachment is kept, so a run that stops resumes where it stopped. The
// thumbnails are read with the store's mutex released.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "database/LibraryStore.h"
#include "items/LibraryItem.h"

namespace stowlet {

class PictureIndexer {
 public:
  explicit PictureIndexer(LibraryStore& store) : store_(store) {}

  // The attachments of the item that want a fingerprint and lack one:
  // fingerprinted and stored. Rows of attachments no longer there are
  // dropped; those of an item no longer there too. Returns how many were
  // made. Throws what the store throws.
  std::size_t indexItem(const std::string& itemID);

  struct Tally {
    std::size_t items = 0;     // items looked at
    std::size_t pictures = 0;  // fingerprints made
  };
  using Progress = std::function<void(std::size_t done, std::size_t total)>;
  // indexItem for every item with a picture, in storage order, until
  // `stop` turns true; rows of items no longer there are swept first.
  Tally indexLibrary(const Progress& progress, const std::atomic<bool>& stop);

  // True for an attachment whose thumbnail is fingerprinted.
  static bool wantsFingerprint(const Attachment& attachment);

 private:
  LibraryStore& store_;
};

}  // namespace stowlet
