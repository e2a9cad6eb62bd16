// A plain list of addresses, one a line; blank lines and lines starting
// with "#" are passed over. It recognises anything, so it is tried last.
#include "support/Text.h"
#include "transfer/BookmarkReader.h"
#include "transfer/BookmarkText.h"

namespace stowlet {

bool isAddressList(std::string_view) {
  return true;
}

std::vector<Bookmark> readAddressList(std::string_view content) {
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  std::vector<Bookmark> bookmarks;
  std::size_t at = 0;
  while (at < content.size()) {
    const std::size_t end = std::min(content.find('\n', at), content.size());
    const std::string_view line = asciiTrimmed(content.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line.starts_with("#")) continue;
    bookmarks.push_back(Bookmark{bookmark_text::asUTF8(line), {}, {}, {}, {}, {}, {}});
  }
  return bookmarks;
}

}  // namespace stowlet
