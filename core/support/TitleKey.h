// The key that titles are put in order by: the order of a dictionary, where
// "Évora" comes between "apple" and "x.com" and capitals make no difference.
// A plain function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace stowlet {

// `title` with its accents and other combining marks taken off and its case
// folded (ß as ss), as UTF-8; compared byte for byte, keys give the order.
// Folding a key again gives the same key.
std::string titleKey(std::string_view title);

}  // namespace stowlet
