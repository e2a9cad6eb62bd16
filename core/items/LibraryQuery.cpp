/*
 * Builds the SELECT that lists item ids and revisions in display order, and maps the query enums
 * to their labels and back. Conditions are gathered one by one and joined by AND; their parameters
 * have to be pushed in the same order as the question marks appear in the text. The search text is
 * split into terms, quoted, and bound as a single match expression.
 */
#include "items/LibraryQuery.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace stowlet {
namespace {

// The labels serve as keys here: after a label is changed its old text is no longer recognised,
// and a case left out of the array is never found.
template <class Enum, std::size_t N>
std::optional<Enum> fromText(const std::array<Enum, N>& cases, const std::string& text) {
  for (Enum value : cases) {
    if (text == toString(value)) return value;
  }
  return std::nullopt;
}

}  // namespace

const char* toString(LibraryFilter value) {
  switch (value) {
    case LibraryFilter::board:
      return "Main board";
    case LibraryFilter::all:
      return "All items";
    case LibraryFilter::favourites:
      return "Favourites";
    case LibraryFilter::unsorted:
      return "Unsorted";
    case LibraryFilter::trash:
      return "Trash";
  }
  return "";
}

const char* toString(LibraryContent value) {
  switch (value) {
    case LibraryContent::all:
      return "All types";
    case LibraryContent::visuals:
      return "Images & video";
    case LibraryContent::textAndLinks:
      return "Text & links";
  }
  return "";
}

const char* toString(LibrarySort value) {
  switch (value) {
    case LibrarySort::newest:
      return "Recently saved";
    case LibrarySort::oldest:
      return "First saved";
    case LibrarySort::title:
      return "Title";
    case LibrarySort::source:
      return "Source";
  }
  return "";
}

std::optional<LibraryFilter> libraryFilterFromString(const std::string& text) {
  return fromText(kAllLibraryFilters, text);
}
std::optional<LibraryContent> libraryContentFromString(const std::string& text) {
  return fromText(kAllLibraryContents, text);
}
std::optional<LibrarySort> librarySortFromString(const std::string& text) {
  return fromText(kAllLibrarySorts, text);
}

// Splits at every Unicode white space character, dropping empty terms.
std::vector<std::string> searchTerms(const std::string& search) {
  std::vector<std::string> terms;
  std::string term;
  const auto* bytes = reinterpret_cast<const uint8_t*>(search.data());
  const auto length = static_cast<int32_t>(search.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past one code point and sets c negative for malformed bytes. Those bytes are
    // kept as part of the term, so they never split a word.
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (!term.empty()) terms.push_back(std::move(term));
      // A moved-from string has an unspecified value; clearing it makes sure the next term starts
      // empty.
      term.clear();
    } else {
      term.append(search, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  if (!term.empty()) terms.push_back(std::move(term));
  return terms;
}

// The search text red "box gives "red"* AND """box"*. Inside the quotes FTS5 reads words such as
// OR and signs such as a hyphen as text to find, not as operators.
std::optional<std::string> searchExpression(const std::string& search) {
  std::string expression;
  for (const std::string& term : searchTerms(search)) {
    std::string quoted;
    for (char c : term) {
      quoted += c;
      if (c == '"') quoted += '"';
    }
    if (!expression.empty()) expression += " AND ";
    expression += "\"" + quoted + "\"*";
  }
  if (expression.empty()) return std::nullopt;
  return expression;
}

ListingStatement listingStatement(const LibraryQuery& query) {
  std::vector<std::string> conditions;
  ListingStatement statement;
  // Applies to every query, so a favourite in the trash is listed under the trash filter and not
  // under favourites.
  conditions.push_back(query.filter == LibraryFilter::trash ? "i.trashed IS NOT NULL"
                                                            : "i.trashed IS NULL");
  switch (query.filter) {
    case LibraryFilter::board:
      conditions.push_back("i.board_hidden IS NULL");
      break;
    case LibraryFilter::favourites:
      conditions.push_back("i.favourite=1");
      break;
    case LibraryFilter::unsorted:
      conditions.push_back("NOT EXISTS (SELECT 1 FROM memberships m WHERE m.item_id=i.id)");
      break;
    case LibraryFilter::all:
    case LibraryFilter::trash:
      break;
  }
  switch (query.content) {
    case LibraryContent::visuals:
      conditions.push_back("i.has_visual=1");
      break;
    case LibraryContent::textAndLinks:
      // A web item counts as a link even when it has a visual, so it can be listed here and under
      // visuals. The four services count only without a visual, and other sources are left out.
      conditions.push_back(
          "(i.source='web' OR (i.source IN ('x','pinterest','dribbble','instagram') AND "
          "i.has_visual=0))");
      break;
    case LibraryContent::all:
      break;
  }
  // Adds to the filter and does not replace it: unsorted together with a collection matches
  // nothing, since one asks for no membership and the other for one.
  if (query.collectionID) {
    conditions.push_back(
        "EXISTS (SELECT 1 FROM memberships m WHERE m.item_id=i.id AND m.collection_id=?)");
    statement.parameters.push_back(*query.collectionID);
  }
  // A search of nothing but white space has no expression, so it adds no condition and the list is
  // not narrowed.
  if (auto match = searchExpression(query.search)) {
    conditions.push_back("i.id IN (SELECT item_id FROM item_search WHERE item_search MATCH ?)");
    statement.parameters.push_back(*match);
  }
  // Each order ends with the id, so items with equal times or titles keep the same order from one
  // listing to the next.
  const char* order = "";
  switch (query.sort) {
    case LibrarySort::newest:
      order = "i.captured DESC,i.id";
      break;
    case LibrarySort::oldest:
      order = "i.captured ASC,i.id";
      break;
    case LibrarySort::title:
      order = "i.title COLLATE NOCASE,i.id";
      break;
    case LibrarySort::source:
      order = "i.source,i.captured DESC,i.id";
      break;
  }
  // The trash condition is always present, so WHERE is never left without a condition after it.
  statement.sql = "SELECT i.id,i.rev FROM items i WHERE ";
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    if (i) statement.sql += " AND ";
    statement.sql += conditions[i];
  }
  statement.sql += std::string(" ORDER BY ") + order;
  return statement;
}

}  // namespace stowlet
