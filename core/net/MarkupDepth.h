// How deep a page's elements could nest, read without building its tree:
// every start tag of an element that stays open until its end tag, less
// those end tags. An upper bound of the tree's depth (the parser's implied
// end tags only close more), so a page that stays under it is a page the
// parser builds in reasonable time: the tree construction rules look through
// the open elements at many tags, which costs the square of the depth on a
// page that never closes what it opens. Linear; stateless; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace stowlet {

// The deepest nesting the page's tags reach; the inside of comments and of
// script, style and the other text-only elements is not read as tags.
std::size_t markupDepthBound(std::string_view html);

}  // namespace stowlet
