#include "ListingPage.h"

#include "OpenLibrary.h"
#include "library/ListingCursor.h"
#include "support/StowletError.h"

namespace stowlet::cli {
namespace {

// The position that a printed cursor stands for. Earlier builds of this
// command printed the id of the last item shown, which still works: the page
// goes on after that item's place in the order.
ListingCursor position(OpenLibrary& library, const LibraryQuery& query, const std::string& cursor) {
  try {
    return ListingCursor::decode(cursor, query.sort);
  } catch (const StowletError&) {
    if (const std::optional<LibraryItem> item = library.store().item(cursor)) {
      return ListingCursor::after(*item, query.sort);
    }
  }
  throw StowletError(
      "This cursor does not belong to the listing, or its item has left it; start again "
      "without --cursor.");
}

}  // namespace

ListingPage listingPage(OpenLibrary& library, const LibraryQuery& query,
                        const std::optional<std::string>& cursor, std::size_t limit) {
  std::optional<ListingCursor> after;
  if (cursor) after = position(library, query, *cursor);
  stowlet::ListingPage found =
      library.listing().pageAfter(query, after, limit == 0 ? kMaximumPageSize : limit);
  return ListingPage{std::move(found.items), std::move(found.next)};
}

}  // namespace stowlet::cli
