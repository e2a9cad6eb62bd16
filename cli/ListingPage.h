// One page of a listing for `stowlet list` and `stowlet search`, read through
// the core's page-wise listing: only the page's items are read, whatever the
// library's size. The only place the command pages through the library.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "items/LibraryItem.h"
#include "library/SortedListing.h"

namespace stowlet::cli {

class OpenLibrary;

struct ListingPage {
  std::vector<SharedItem> items;
  // Where the next page starts; absent on the last page. Opaque to users.
  std::optional<std::string> nextCursor;
};

// At most `limit` items (all when 0) of the request, after `cursor`, an
// earlier page's nextCursor. Throws StowletError for a cursor that does not
// belong to this listing.
ListingPage listingPage(OpenLibrary& library, const ListingRequest& request,
                        const std::optional<std::string>& cursor, std::size_t limit);

}  // namespace stowlet::cli
