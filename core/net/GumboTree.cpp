/*
 * Hands a copy of the page to Gumbo, keeps the resulting tree for the object's lifetime and reads
 * it through static helpers that take raw nodes. The walk holds its path in a heap vector, one
 * frame per open node, and asks childrenOf for each node's child list. Nodes belong to the tree,
 * so a pointer taken from it is valid only while the GumboTree lives.
 */
#include "net/GumboTree.h"

#include <cctype>
#include <utility>
#include <vector>

#include "support/StowletError.h"

namespace stowlet {
namespace {

GumboOptions parserOptions() {
  GumboOptions options = kGumboDefaultOptions;
  // Parse errors are of no use here and cost memory on a hostile page.
  options.max_errors = 0;
  return options;
}

// The type picks the member of the union `v` that may be read. Null stands for the kinds without a
// child list, such as text and comments.
const GumboVector* childrenOf(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

}  // namespace

void GumboTree::Destroy::operator()(GumboOutput* output) const {
  // Gumbo frees the tree with the deallocator in these options, so they must match the ones it was
  // parsed with.
  const GumboOptions options = parserOptions();
  gumbo_destroy_output(&options, output);
}

GumboTree::GumboTree(std::string_view utf8) : text_(utf8) {
  const GumboOptions options = parserOptions();
  // Parses text_ and not `utf8`, since the caller's buffer may go away while the tree is still in
  // use.
  output_.reset(gumbo_parse_with_options(&options, text_.data(), text_.size()));
  if (!output_) throw StowletError("The page could not be read.");
}

// A node passed to `enter` is later passed to `leave` even when `enter` returned false, unless a
// callback throws. For a div holding x and y the calls are: enter div, enter x, leave x, enter y,
// leave y, leave div.
void GumboTree::walk(const GumboNode* node, FunctionRef<bool(const GumboNode*)> enter,
                     FunctionRef<void(const GumboNode*)> leave) {
  struct Frame {
    const GumboNode* node;
    unsigned int next;
  };
  std::vector<Frame> stack;
  if (!enter(node)) {
    leave(node);
    return;
  }
  stack.push_back({node, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const GumboVector* children = childrenOf(frame.node);
    if (children == nullptr || frame.next >= children->length) {
      // Copied out first, because pop_back destroys what `frame` refers to.
      const GumboNode* done = frame.node;
      stack.pop_back();
      leave(done);
      continue;
    }
    // `next` advances before the push below, which may reallocate the stack and leave `frame`
    // dangling.
    const auto* child = static_cast<const GumboNode*>(children->data[frame.next++]);
    if (enter(child)) {
      stack.push_back({child, 0});
    } else {
      leave(child);
    }
  }
}

std::string GumboTree::tagName(const GumboElement& element) {
  // A copy, because the next call narrows the piece in place from the whole tag to its name:
  // `<Foo-Bar x=1>` becomes `Foo-Bar`.
  GumboStringPiece original = element.original_tag;
  gumbo_tag_from_original_text(&original);
  // Comes before the enum lookup, which would give `foreignobject` where SVG needs
  // `foreignObject`. Null means the name has no mixed-case form.
  if (element.tag_namespace == GUMBO_NAMESPACE_SVG && original.length > 0) {
    if (const char* svg = gumbo_normalize_svg_tagname(&original)) return svg;
  }
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  std::string name(original.data == nullptr ? "" : original.data, original.length);
  if (element.tag_namespace == GUMBO_NAMESPACE_HTML) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // A name only of the characters a tag may hold, so that it cannot end the
  // tag or start an attribute when written out.
  std::string safe;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == ':' ||
        c == '.') {
      safe += c;
    }
  }
  return safe.empty() ? "span" : safe;
}

const char* GumboTree::attribute(const GumboElement& element, const char* name) {
  const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
  return found == nullptr ? nullptr : found->value;
}

}  // namespace stowlet
