// Finds the address annotations in a post's text: a mention, hashtag or link
// as the page showed it, followed by the address it points to in
// parentheses. The work is proportional to the text's length whatever it
// holds. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace stowlet {

// One annotated token; offsets are UTF-16 code units into the scanned text.
struct Annotation {
  std::int32_t start = 0, end = 0;                // the whole match
  std::int32_t tokenStart = 0, tokenEnd = 0;      // the token as shown
  std::int32_t addressStart = 0, addressEnd = 0;  // the address inside the parentheses

  bool operator==(const Annotation&) const = default;
};

class AnnotationScanner {
 public:
  AnnotationScanner() = delete;

  // Every match, in order, of this expression (any letter case):
  //   (@[\p{L}\p{N}_]+|#[^\s()]+|(?:https?://|www\.)[^\s()]+
  //    (?:(?:\n[\p{L}\p{N}/?&=._%+~#-]+)*\n…)?)[ \t]*\((https?://[^\s)]+)\)
  // with the token as group 1 and the address as group 2.
  static std::vector<Annotation> find(std::u16string_view text);
};

}  // namespace stowlet
