/*
 * Turns a listing position into opaque text and back. A position is built from the last item
 * shown, written as a JSON array in base64url, and read back against the sort that the caller asks
 * for. Writer and reader must agree on which keys a sort has and in what order, so change them
 * together.
 */
#include "library/ListingCursor.h"

#include <nlohmann/json.hpp>

#include "support/Base64URL.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

const char* const kBadCursor = "The page cursor is not one that this listing gave out.";

const char* sortName(LibrarySort sort) {
  switch (sort) {
    case LibrarySort::newest:
      return "newest";
    case LibrarySort::oldest:
      return "oldest";
    case LibrarySort::title:
      return "title";
    case LibrarySort::source:
      return "source";
  }
  return "";
}

}  // namespace

ListingCursor ListingCursor::after(const LibraryItem& item, LibrarySort sort, bool inTexts) {
  ListingCursor cursor;
  cursor.sort = sort;
  cursor.inTexts = inTexts;
  cursor.captured = item.capturedAt;
  cursor.id = item.id;
  // captured is set for the title sort too, though encoded() leaves it out there.
  if (sort == LibrarySort::title) cursor.text = item.title;
  if (sort == LibrarySort::source) cursor.text = toString(item.source);
  return cursor;
}

std::string ListingCursor::encoded() const {
  nlohmann::json keys = nlohmann::json::array({sortName(sort)});
  if (sort == LibrarySort::title || sort == LibrarySort::source) keys.push_back(text);
  if (sort != LibrarySort::title) keys.push_back(captured);
  keys.push_back(id);
  if (inTexts) keys = nlohmann::json::array({"texts", std::move(keys)});
  return base64URL(keys.dump());
}

ListingCursor ListingCursor::decode(const std::string& text, LibrarySort sort) {
  const std::optional<std::string> bytes = fromBase64URL(text);
  if (!bytes) throw StowletError(kBadCursor);
  // With exceptions off, bad JSON gives a discarded value, which is no array and so fails the
  // check below.
  nlohmann::json keys = nlohmann::json::parse(*bytes, nullptr, false);
  // A plain position has three or four elements, so two with this mark cannot be mistaken for one.
  const bool inTexts = keys.is_array() && keys.size() == 2 && keys.front() == "texts";
  if (inTexts) keys = std::move(keys[1]);
  // Source carries name, text, captured and id; the others have one key less. Checking the size
  // first keeps the indexing below in range.
  const std::size_t size = sort == LibrarySort::source ? 4 : 3;
  if (!keys.is_array() || keys.size() != size || keys.front() != sortName(sort)) {
    throw StowletError(kBadCursor);
  }
  ListingCursor cursor;
  cursor.sort = sort;
  cursor.inTexts = inTexts;
  std::size_t next = 1;
  if (sort == LibrarySort::title || sort == LibrarySort::source) {
    if (!keys[next].is_string()) throw StowletError(kBadCursor);
    cursor.text = keys[next++].get<std::string>();
  }
  if (sort != LibrarySort::title) {
    if (!keys[next].is_number()) throw StowletError(kBadCursor);
    cursor.captured = keys[next++].get<double>();
  }
  if (!keys[next].is_string()) throw StowletError(kBadCursor);
  cursor.id = keys[next].get<std::string>();
  return cursor;
}

}  // namespace stowlet
