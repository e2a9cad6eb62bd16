// `--format TEMPLATE` of `stowlet list` and `stowlet search`: a line of text
// with fields in braces ("{id} {title}"), filled in for each item.
#pragma once

#include <string>
#include <vector>

#include "items/LibraryItem.h"

namespace stowlet::cli {

class ItemTemplate {
 public:
  // Reads `text`: {FIELD} is a field, {{ and }} are braces, \t and \n a tab
  // and a line break. Throws UsageError naming an unknown field or an
  // unclosed brace, and the fields there are.
  explicit ItemTemplate(const std::string& text);

  // The line of `item`, without a line break at its end. A value's own line
  // breaks and tabs become spaces and other control characters are shown
  // escaped, so one item stays on one line whatever its text holds.
  std::string render(const LibraryItem& item) const;

  // "{id}, {short}, ..." for help and errors.
  static std::string fieldList();

 private:
  struct Part {
    std::string literal;  // used when field is absent
    int field = -1;
  };
  std::vector<Part> parts_;
};

}  // namespace stowlet::cli
