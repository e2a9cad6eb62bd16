// Small Unicode-aware text helpers shared by the library's edits.
#pragma once

#include <string>
#include <string_view>

namespace stowlet {

// `text` without Unicode white space and line breaks at both ends.
std::string trimmed(std::string_view text);

// Unicode lower-case form (root locale), for case-insensitive comparisons.
std::string lowercased(std::string_view text);

}  // namespace stowlet
