/*
 * Translates query choices to and from their labels and turns typed search words into an FTS5
 * match expression. Parsing compares a text with what the toString switches return, so changing a
 * label also changes which text is accepted. A search is first split by searchTerms and then
 * quoted term by term, which makes FTS5 read a typed operator such as OR as a plain word.
 */
#include "items/LibraryQuery.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace stowlet {
namespace {

// Tries the cases in order and returns the first whose label equals the text, letter case
// included; a value absent from the array could be shown but not parsed.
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
    // Moves i past one character, or past a malformed sequence with c negative; those bytes then
    // join the term unchanged.
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (!term.empty()) terms.push_back(std::move(term));
      // A moved-from string has no guaranteed content, so it is emptied before the next term.
      term.clear();
    } else {
      term.append(search, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  if (!term.empty()) terms.push_back(std::move(term));
  return terms;
}

std::optional<std::string> searchExpression(const std::string& search) {
  std::string expression;
  for (const std::string& term : searchTerms(search)) {
    std::string quoted;
    for (char c : term) {
      quoted += c;
      if (c == '"') quoted += '"';
    }
    if (!expression.empty()) expression += " AND ";
    // The star stands outside the quotes, where it means prefix: the text red "big becomes "red"*
    // AND """big"*.
    expression += "\"" + quoted + "\"*";
  }
  if (expression.empty()) return std::nullopt;
  return expression;
}

}  // namespace stowlet
