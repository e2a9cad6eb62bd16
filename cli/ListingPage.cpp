#include "ListingPage.h"

#include "OpenLibrary.h"
#include "support/StowletError.h"

namespace stowlet::cli {
namespace {

// The cursor that a printed cursor stands for. Earlier builds of this
// command printed the id of the last item shown, which still works: the page
// goes on after that item's place in the order.
std::string position(OpenLibrary& library, ListingSort sort, const std::string& cursor) {
  if (SortedListing::fits(sort, cursor)) return cursor;
  if (const std::optional<LibraryItem> item = library.store().item(cursor)) {
    return SortedListing::cursorAfter(*item, sort);
  }
  throw StowletError(
      "This cursor does not belong to the listing, or its item has left it; start again "
      "without --cursor.");
}

}  // namespace

ListingPage listingPage(OpenLibrary& library, const ListingRequest& request,
                        const std::optional<std::string>& cursor, std::size_t limit) {
  std::optional<std::string> after;
  if (cursor) after = position(library, request.sort, *cursor);
  stowlet::ListingPage found =
      library.sortedListing().page(request, after, limit == 0 ? kMaximumPageSize : limit);
  return ListingPage{std::move(found.items), std::move(found.next)};
}

}  // namespace stowlet::cli
