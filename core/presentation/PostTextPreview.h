// Turns the text of a captured post into the text a reader expects: drops the
// capture's redundant address annotations, joins broken links, normalises line
// ends and caps the length. Stateless; any thread may call it.
#pragma once

#include <string>
#include <string_view>

namespace stowlet {

class PostTextPreview {
 public:
  PostTextPreview() = delete;

  // Longest display text kept, in user-perceived characters; longer text is
  // cut there and gets "…" appended.
  static constexpr std::size_t maximumCharacters = 8000;

  // The display text of `text` (UTF-8 in and out). Never fails.
  static std::string displayText(std::string_view text);

  // True when `text` is sure to be its own display text, told by one quick
  // pass without computing it: nothing to cut, normalise, join, drop or trim.
  // False means only that the display text has to be computed.
  static bool isOwnDisplayText(std::string_view text);
};

}  // namespace stowlet
