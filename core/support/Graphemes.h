// User-perceived characters (extended grapheme clusters) of UTF-8 text: the
// unit of every length limit on user text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace stowlet {

// Number of user-perceived characters in `utf8`.
std::size_t graphemeCount(std::string_view utf8);

// The first `count` user-perceived characters of `utf8` (all of it when shorter).
std::string graphemePrefix(std::string_view utf8, std::size_t count);

// True when `utf8` has more than `limit` user-perceived characters; stops
// counting as soon as the answer is known.
bool exceedsGraphemes(std::string_view utf8, std::size_t limit);

}  // namespace stowlet
