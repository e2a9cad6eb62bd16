// The shallow reading of a page behind link previews: where its meta tags,
// their attributes and its title element are. Every operation does work in
// proportion to the text it is given, whatever the text holds, so a hostile
// page costs no more than an ordinary one of the same size. Stateless; any
// thread. Offsets are UTF-16 code units into the text passed in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowlet {

struct TextRange {
  std::int32_t start = 0;
  std::int32_t end = 0;

  bool operator==(const TextRange&) const = default;
};

class PagePreviewMarkup {
 public:
  PagePreviewMarkup() = delete;

  struct Attribute {
    TextRange name;
    TextRange value;

    bool operator==(const Attribute&) const = default;
  };

  // What of the page is markup: the page with the inside of every comment
  // and of every element whose content is text rather than tags (script,
  // style, textarea, title and the like) turned into spaces, so that a meta
  // tag or title written in a comment, a script's string or a text field
  // is not read as the page's own. An unclosed one runs to the end, as a
  // browser reads it. With `keepTitle` the title element's text stays, for
  // titleText. Same length, so offsets into either text agree; linear time.
  static std::u16string markup(std::u16string_view page, bool keepTitle);

  // Every match of "<meta\b[^>]*>" (any letter case) in document order.
  // Absent when the matcher ran out of its work allowance.
  static std::optional<std::vector<TextRange>> metaTags(std::u16string_view page);

  // Every match of "([\w:-]+)\s*=\s*(["'])(.*?)\2" (the dot taking line
  // breaks) inside one tag: the name and the value between the quotes.
  static std::vector<Attribute> attributes(std::u16string_view tag);

  // Group 1 of the first match of "<title[^>]*>(.*?)</title>" (any letter
  // case, the dot taking line breaks); absent when there is none or the
  // matcher ran out of its work allowance.
  static std::optional<TextRange> titleText(std::u16string_view page);
};

}  // namespace stowlet
