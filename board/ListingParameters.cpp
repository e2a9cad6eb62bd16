/*
 * Reads the query parameters one by one into a listing request, where an absent one leaves its
 * default in place. Names are looked up in the listing's vocabulary, and the first value that is
 * not understood ends the request with 400, so a caller gets either a complete set or a refusal.
 */
#include "board/ListingParameters.h"

#include "board/BoardRefusal.h"
#include "items/PictureColour.h"
#include "support/NumberText.h"

namespace stowlet {

ListingParameters listingParameters(const BoardRequest& request) {
  ListingParameters parameters;
  LibraryQuery& query = parameters.listing.query;
  if (const auto filter = request.parameter("filter")) {
    const auto value = libraryFilterNamed(*filter);
    if (!value) refuse(400, "Unknown filter: " + *filter + ".");
    query.filter = *value;
  }
  // An empty value counts as absent here and for kind, colour and cursor. Filter, sort and limit
  // are parsed even when empty.
  if (const auto collection = request.parameter("collection"); collection && !collection->empty()) {
    query.collectionID = *collection;
  }
  query.search = request.parameter("q").value_or("");
  if (const auto sort = request.parameter("sort")) {
    const auto value = listingSortNamed(*sort);
    if (!value) refuse(400, "Unknown sort order: " + *sort + ".");
    parameters.listing.sort = *value;
  }
  if (const auto kind = request.parameter("kind"); kind && !kind->empty()) {
    const auto value = kindFilterNamed(*kind);
    if (!value) refuse(400, "Unknown kind of item: " + *kind + ".");
    parameters.listing.kind = *value;
  }
  if (const auto colour = request.parameter("colour"); colour && !colour->empty()) {
    query.colour = colourQueryFrom(*colour);
    if (!query.colour) refuse(400, "Unknown colour: " + *colour + ".");
  }
  if (const auto cursor = request.parameter("cursor"); cursor && !cursor->empty()) {
    // Passed on unread; listItems checks that it fits the sort order before using it.
    parameters.cursor = *cursor;
  }
  if (const auto limit = request.parameter("limit")) {
    // Out of range is refused, not clamped: 500 is accepted, 0 and 501 are not. The bounds also
    // make the cast to std::size_t below lossless.
    const std::optional<std::int64_t> value =
        parseInteger(*limit, IntegerSign::refused, 1,
                     static_cast<std::int64_t>(ListingParameters::kMaximumLimit));
    if (!value) {
      refuse(400, "Ask for between 1 and " + std::to_string(ListingParameters::kMaximumLimit) +
                      " items at a time.");
    }
    parameters.limit = static_cast<std::size_t>(*value);
  }
  return parameters;
}

}  // namespace stowlet
