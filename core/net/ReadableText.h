// The text a reader of a page came for, without its menus, headers, footers,
// forms and scripts: the longest article of the page, else its main part,
// else its body, as plain text with a blank line between blocks. Stateless;
// any thread.
#pragma once

#include <cstddef>
#include <string>

#include "net/GumboTree.h"

namespace stowlet {

struct ReadablePage {
  // The title element's text, else the first heading's; may be empty.
  std::string title;
  std::string text;
};

class ReadableText {
 public:
  ReadableText() = delete;

  // At most `limit` bytes of text, cut at a character boundary.
  static ReadablePage read(const GumboTree& tree, std::size_t limit = 2'000'000);
};

}  // namespace stowlet
