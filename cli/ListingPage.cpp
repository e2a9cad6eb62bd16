#include "ListingPage.h"

#include <algorithm>

#include "OpenLibrary.h"
#include "support/StowletError.h"

namespace stowlet::cli {

// For now the whole listing is read (the revision cache keeps that cheap on a
// warm library) and cut; the cursor is the id of the last item shown.
ListingPage listingPage(OpenLibrary& library, const LibraryQuery& query,
                        const std::optional<std::string>& cursor, std::size_t limit) {
  std::vector<SharedItem> all = library.listing().items(query);
  auto start = all.begin();
  if (cursor) {
    start = std::find_if(all.begin(), all.end(),
                         [&](const SharedItem& item) { return item->id == *cursor; });
    if (start == all.end()) {
      throw StowletError(
          "This cursor does not belong to the listing, or its item has left it; start again "
          "without --cursor.");
    }
    ++start;
  }
  ListingPage page;
  const auto remaining = static_cast<std::size_t>(all.end() - start);
  const std::size_t count = limit == 0 ? remaining : std::min(limit, remaining);
  page.items.assign(start, start + static_cast<std::ptrdiff_t>(count));
  if (count < remaining) page.nextCursor = page.items.back()->id;
  return page;
}

}  // namespace stowlet::cli
