// Listings in the order of publication, newest first, items without a date
// after the others (newest capture first among equals). No index holds that
// order, since the date lives only in the records: a page reads the whole
// query, a batch at a time, and keeps the first items after its position.
// Works on the store under its mutex, taken for each batch; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "items/LibraryItem.h"
#include "items/LibraryQuery.h"
#include "library/ListingPage.h"

namespace stowlet {

class LibraryStore;

// An item's place in the order: its publication time (absent when it has
// none or it does not read), its capture time and its id.
struct PublishedPosition {
  std::optional<double> published;
  double captured = 0;
  std::string id;

  static PublishedPosition of(const LibraryItem& item);
  // True when this place comes before `other` in the order.
  bool precedes(const PublishedPosition& other) const;
  // Opaque URL-safe text, and back; decoding throws StowletError for text
  // that is not such a position.
  std::string encoded() const;
  static PublishedPosition decode(const std::string& text);

  bool operator==(const PublishedPosition&) const = default;
};

class PublishedOrder {
 public:
  // `batch`: how many items are read and decoded at a time.
  explicit PublishedOrder(LibraryStore& store, std::size_t batch = 1000)
      : store_(store), batch_(std::max<std::size_t>(batch, 1)) {}

  // Up to `size` items of `query` (its sort plays no part) that `keep`
  // accepts (all when empty), from just after `after` on; `next` is the
  // encoded position of the last one when more follow.
  ListingPage pageAfter(const LibraryQuery& query, const std::optional<PublishedPosition>& after,
                        std::size_t size, const std::function<bool(const LibraryItem&)>& keep = {});

 private:
  LibraryStore& store_;
  const std::size_t batch_;
};

}  // namespace stowlet
