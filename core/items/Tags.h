// The tags of an item as the user's edits store them. Pure; any thread.
#pragma once

#include <string>
#include <vector>

namespace stowlet {

// Trimmed, non-empty tags of at most 80 characters, the first of each
// case-insensitive spelling kept, at most 100, in their order.
std::vector<std::string> normalizedTags(const std::vector<std::string>& tags);

// True when normalizedTags keeps every tag of `tags` that it does not drop
// as empty, too long or a repeat: none falls past the most an item keeps.
bool withinTagLimit(const std::vector<std::string>& tags);

}  // namespace stowlet
