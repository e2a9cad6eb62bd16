// The static board of an export: index.html and its site/ folder beside
// stowlet.json, a copy of the board that opens from the folder in a browser
// with no server and no network. The page is the board's own modules bundled
// into one script, reading the items from data files (scripts that hand
// their part to the page, since a file:// page may not fetch), with a word
// index for search. Only reads the records it is given. `prepare` and
// `finish` may run on different threads, one after the other.
#pragma once

#include <memory>
#include <stop_token>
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

  // A board named `title` (the library's or the collection's).
  explicit StaticBoard(std::string title);
  ~StaticBoard();
  StaticBoard(const StaticBoard&) = delete;
  StaticBoard& operator=(const StaticBoard&) = delete;

  // Writes what needs only the records (the cards, the item views, the word
  // index, the page's script), copying the items' thumbnails into
  // site/pictures/; meant for ExportOptions::meanwhile, while the originals
  // are copied. A thumbnail gone from the library is left out (its card
  // shows the board's placeholder). Throws std::filesystem::filesystem_error
  // or StowletError when a file cannot be written, CancellationError when
  // `stop` asked it to give up.
  void prepare(const ExportContents& contents, const std::stop_token& stop = {});

  // Writes the rest once the originals and snapshots are in the export (the
  // archived pages' data and, last, index.html), for ExportOptions::beside.
  // After prepare, with the same contents. Throws as prepare does.
  void finish(const ExportContents& contents);

  // The whole board of an export whose files are copied: prepare, then finish.
  static void write(const ExportContents& contents, const std::string& title);

 private:
  struct Prepared;

  std::string title_;
  std::unique_ptr<Prepared> prepared_;
};

}  // namespace stowlet
