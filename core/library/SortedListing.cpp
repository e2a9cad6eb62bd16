#include "library/SortedListing.h"

#include <algorithm>

#include "library/LibraryListing.h"
#include "library/ListingCursor.h"
#include "library/PublishedOrder.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

// The store's own order for a sort; nullopt for the publication order, which
// no index keeps.
std::optional<LibrarySort> indexedSort(ListingSort sort) {
  switch (sort) {
    case ListingSort::newest:
      return LibrarySort::newest;
    case ListingSort::oldest:
      return LibrarySort::oldest;
    case ListingSort::title:
      return LibrarySort::title;
    case ListingSort::source:
      return LibrarySort::source;
    case ListingSort::published:
      break;
  }
  return std::nullopt;
}

// What the store can narrow a kind to from its columns alone (each a
// superset of the kind); the kind itself is checked item by item.
LibraryContent narrowing(const std::optional<KindFilter>& kind) {
  if (!kind) return LibraryContent::all;
  switch (*kind) {
    case KindFilter::photo:
    case KindFilter::video:
    case KindFilter::visual:
      return LibraryContent::visuals;
    case KindFilter::text:
      return LibraryContent::textAndLinks;
    case KindFilter::link:
    case KindFilter::file:
    case KindFilter::nonvisual:
      break;
  }
  return LibraryContent::all;
}

bool kept(const ListingRequest& request, const LibraryItem& item) {
  return !request.kind || admits(*request.kind, itemKind(item));
}

}  // namespace

ListingPage SortedListing::page(const ListingRequest& request,
                                const std::optional<std::string>& cursor, std::size_t size) {
  size = std::clamp<std::size_t>(size, 1, kMaximumPageSize);
  LibraryQuery query = request.query;
  query.content = narrowing(request.kind);
  const std::optional<LibrarySort> sort = indexedSort(request.sort);
  if (!sort) {
    std::optional<PublishedPosition> after;
    if (cursor) after = PublishedPosition::decode(*cursor);
    return PublishedOrder(store_).pageAfter(
        query, after, size, [&request](const LibraryItem& item) { return kept(request, item); });
  }
  query.sort = *sort;
  std::optional<ListingCursor> position;
  if (cursor) position = ListingCursor::decode(*cursor, *sort);
  // Store pages one item longer than the page, until one item more than the
  // page has passed the kind (another page follows) or the listing ends.
  LibraryListing listing(store_);
  ListingPage page;
  bool more = false;
  // Whether the last item kept matched a search only in its extra texts.
  bool lastInTexts = false;
  while (!more) {
    ListingPage found = listing.pageAfter(query, position, size + 1);
    if (found.next) position = ListingCursor::decode(*found.next, *sort);
    for (std::size_t i = 0; i < found.items.size(); ++i) {
      SharedItem& item = found.items[i];
      if (!kept(request, *item)) continue;
      if (page.items.size() == size) {
        more = true;
        break;
      }
      const bool inTexts = found.textMatchesFrom && i >= *found.textMatchesFrom;
      if (inTexts && !page.textMatchesFrom) page.textMatchesFrom = page.items.size();
      lastInTexts = inTexts;
      page.items.push_back(std::move(item));
    }
    if (!found.next) break;
  }
  if (more) {
    page.next = ListingCursor::after(*page.items.back(), *sort, lastInTexts).encoded();
  }
  return page;
}

bool SortedListing::fits(ListingSort sort, const std::string& cursor) {
  try {
    if (const auto indexed = indexedSort(sort)) {
      ListingCursor::decode(cursor, *indexed);
    } else {
      PublishedPosition::decode(cursor);
    }
    return true;
  } catch (const StowletError&) {
    return false;
  }
}

std::string SortedListing::cursorAfter(const LibraryItem& item, ListingSort sort) {
  if (const auto indexed = indexedSort(sort)) return ListingCursor::after(item, *indexed).encoded();
  return PublishedPosition::of(item).encoded();
}

}  // namespace stowlet
