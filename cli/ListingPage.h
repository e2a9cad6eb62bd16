// One page of a listing for `stowlet list` and `stowlet search`: the only
// place the command pages through the library, so that it moves to the
// core's page-wise listing in one step.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "items/LibraryItem.h"
#include "items/LibraryQuery.h"

namespace stowlet::cli {

class OpenLibrary;

struct ListingPage {
  std::vector<SharedItem> items;
  // Where the next page starts; absent on the last page. Opaque to users.
  std::optional<std::string> nextCursor;
};

// At most `limit` items (all when 0) of the query, after `cursor`, an earlier
// page's nextCursor. Throws StowletError for a cursor that does not belong
// to this listing.
ListingPage listingPage(OpenLibrary& library, const LibraryQuery& query,
                        const std::optional<std::string>& cursor, std::size_t limit);

}  // namespace stowlet::cli
