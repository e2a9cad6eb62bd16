// What one page of the board asks for, read from the query parameters of
// /api/items: filter, collection, q (search), sort, kind, cursor and limit,
// with the names of ListingVocabulary. An unknown name or a limit out of
// range is refused with 400.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "board/BoardHTTP.h"
#include "library/SortedListing.h"

namespace stowlet {

struct ListingParameters {
  ListingRequest listing;
  // Opaque: where the previous page ended.
  std::optional<std::string> cursor;
  std::size_t limit = 100;

  static constexpr std::size_t kMaximumLimit = 500;
};

ListingParameters listingParameters(const BoardRequest& request);

}  // namespace stowlet
