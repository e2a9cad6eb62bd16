// What one page of the board asks for, and what comes back: the part of the
// library, the kind of item, the order, the search and the position to go on
// from. Plain values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "items/LibraryItem.h"
#include "items/LibraryQuery.h"

namespace stowlet {

// How the board sorts: newest capture first, oldest first, newest
// publication first (items without a date after the others), or by title.
enum class BoardSort { captured, oldest, published, title };
// What a card shows: photos, videos, text-only posts, links and other files.
enum class BoardKind { photo, video, text, link, file };

const char* toString(BoardSort value);
const char* toString(BoardKind value);
std::optional<BoardSort> boardSortFromString(const std::string& text);
std::optional<BoardKind> boardKindFromString(const std::string& text);

// The kind a card shows for an item: a video if any attachment is one, else
// a photo if any is an image or GIF (other than a web page's preview
// picture), else a file for imported files and items with file attachments,
// else a link for web items, else text.
BoardKind boardKind(const LibraryItem& item);

struct BoardQuery {
  LibraryFilter filter = LibraryFilter::all;
  std::optional<std::string> collectionID;
  std::string search;
  BoardSort sort = BoardSort::captured;
  std::optional<BoardKind> kind;
  // Opaque: where the previous page ended.
  std::optional<std::string> cursor;
  std::size_t limit = 100;

  static constexpr std::size_t kMaximumLimit = 500;
};

struct BoardPage {
  std::vector<SharedItem> items;
  // Absent on the last page.
  std::optional<std::string> nextCursor;
};

}  // namespace stowlet
