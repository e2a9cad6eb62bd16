// Asking for an item's media to be fetched again: the record of failed or
// lost files is cleared and a capture that lands on the same item is queued,
// so the next processing downloads every attachment without a file. Works on
// the store under its mutex; any thread.
#pragma once

#include <string>

namespace stowlet {

class LibraryStore;

class MediaRetry {
 public:
  explicit MediaRetry(LibraryStore& store) : store_(store) {}

  // Throws StowletError when the item is gone or has no source address.
  void retryMedia(const std::string& id);

 private:
  LibraryStore& store_;
};

}  // namespace stowlet
