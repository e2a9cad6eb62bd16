// What part of the library a list shows: filter, collection, search, sort and
// content. The enum values' texts are the labels the user sees. The SQL that
// lists a query lives with the listings (library/ListingSQL.h).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "items/PictureColour.h"

namespace stowlet {

enum class LibraryFilter { board, all, favourites, unsorted, trash };
enum class LibraryContent { all, visuals, textAndLinks };
enum class LibrarySort { newest, oldest, title, source };

// Display texts ("Main board", "Images & video", "Recently saved", ...).
const char* toString(LibraryFilter value);
const char* toString(LibraryContent value);
const char* toString(LibrarySort value);

// Exact display text to value; nullopt for any other text.
std::optional<LibraryFilter> libraryFilterFromString(const std::string& text);
std::optional<LibraryContent> libraryContentFromString(const std::string& text);
std::optional<LibrarySort> librarySortFromString(const std::string& text);

// Every case in declaration order, for menus.
inline constexpr std::array<LibraryFilter, 5> kAllLibraryFilters = {
    LibraryFilter::board, LibraryFilter::all, LibraryFilter::favourites, LibraryFilter::unsorted,
    LibraryFilter::trash};
inline constexpr std::array<LibraryContent, 3> kAllLibraryContents = {
    LibraryContent::all, LibraryContent::visuals, LibraryContent::textAndLinks};
inline constexpr std::array<LibrarySort, 4> kAllLibrarySorts = {
    LibrarySort::newest, LibrarySort::oldest, LibrarySort::title, LibrarySort::source};

struct LibraryQuery {
  LibraryFilter filter = LibraryFilter::all;
  std::optional<std::string> collectionID;
  std::string search;
  LibrarySort sort = LibrarySort::newest;
  LibraryContent content = LibraryContent::all;
  // Only items with a picture of this dominant colour.
  std::optional<ColourQuery> colour;
};

// The terms of a search text: its runs of non-whitespace.
std::vector<std::string> searchTerms(const std::string& search);

// The FTS5 match expression for a search text: every whitespace-separated
// term as a quoted prefix phrase with its quotes doubled, joined by AND;
// nullopt when the text has no terms.
std::optional<std::string> searchExpression(const std::string& search);

}  // namespace stowlet
