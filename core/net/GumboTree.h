// An HTML document parsed as a browser parses it (the HTML standard's tree
// construction, through Gumbo), and a walk over its nodes that needs no
// recursion, so a page nested a million deep costs memory, not the stack.
// A move-only value; any thread, one at a time.
#pragma once

#include <gumbo.h>

#include <memory>
#include <string>
#include <string_view>

#include "support/FunctionRef.h"

namespace stowlet {

class GumboTree {
 public:
  // `utf8` must be UTF-8; an invalid sequence reads as U+FFFD.
  explicit GumboTree(std::string_view utf8);

  const GumboNode* document() const { return output_->document; }
  const GumboNode* root() const { return output_->root; }

  // Visits `node` and everything under it in document order: `enter` before
  // a node's children (false skips them), `leave` after them.
  static void walk(const GumboNode* node, FunctionRef<bool(const GumboNode*)> enter,
                   FunctionRef<void(const GumboNode*)> leave);

  // An element's tag name as HTML writes it: lower case, SVG's mixed case
  // names as SVG spells them, unknown tags as written.
  static std::string tagName(const GumboElement& element);
  // The attribute's value, or nullptr when the element has none by that name.
  static const char* attribute(const GumboElement& element, const char* name);

 private:
  struct Destroy {
    void operator()(GumboOutput* output) const;
  };
  std::string text_;  // the parsed text, which Gumbo's string pieces point into
  std::unique_ptr<GumboOutput, Destroy> output_;
};

}  // namespace stowlet
