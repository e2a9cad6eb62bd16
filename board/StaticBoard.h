// The static board of an export: index.html and its site/ folder beside
// stowlet.json, a copy of the board that opens from the folder in a browser
// with no server and no network. The page is the board's own modules bundled
// into one script, reading the items from data files (scripts that hand
// their part to the page, since a file:// page may not fetch), with a word
// index for search. Only reads the records it is given; any thread.
#pragma once

#include <string>

#include "transfer/ExportOptions.h"

namespace stowlet {

class StaticBoard {
 public:
  // The sizes of the data's parts. A page of a search or of an order other
  // than the newest takes its cards from anywhere in the library, so cards
  // come in small parts; an item view is read one at a time.
  static constexpr std::size_t kCardsPerPart = 20;
  static constexpr std::size_t kItemsPerPart = 250;
  static constexpr std::size_t kSearchPartBytes = 256 * 1024;

  // Writes the board of `contents` into its folder, named `title` (the
  // library's or the collection's), copying the items' thumbnails into
  // site/thumbnails/. A thumbnail gone from the library is left out (its card
  // shows the board's placeholder). Throws std::filesystem::filesystem_error
  // or StowletError when a file cannot be written.
  static void write(const ExportContents& contents, const std::string& title);
};

}  // namespace stowlet
