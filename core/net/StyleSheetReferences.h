// Where a style sheet names other resources: its url() values and its
// @import rules, found by a small tokenizer that knows comments, strings and
// escapes, so that a "url(" inside a comment or a string is not taken for
// one. Linear in the text, whatever it holds. Plain functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/FunctionRef.h"

namespace stowlet {

struct StyleReference {
  enum class Kind { url, import };
  Kind kind = Kind::url;
  // The whole url(...) token, or the whole @import rule with its semicolon.
  std::size_t start = 0;
  std::size_t end = 0;
  // The address as written, its escapes undone.
  std::string address;
  // An @import rule's media list (empty for all media).
  std::string media;

  bool operator==(const StyleReference&) const = default;
};

// Every reference of `css` in order. An @import's address is not reported
// again as a url().
std::vector<StyleReference> styleReferences(std::string_view css);

// `css` with each reference's text replaced by what `replace` gives for it.
std::string rewriteStyleSheet(std::string_view css,
                              FunctionRef<std::string(const StyleReference&)> replace);

// `css` made safe to stand between <style> and </style>: an end tag inside
// it, which would end the element early, has its slash escaped (the same
// character to CSS).
std::string styleElementText(std::string_view css);

}  // namespace stowlet
