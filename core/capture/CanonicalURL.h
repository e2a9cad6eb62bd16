// Canonical capture addresses and X post identifiers: the text a capture's
// identity is built from. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>

namespace stowlet {

// The address with its scheme and host lower-cased, its fragment and
// tracking parameters dropped, and an X post reduced to its canonical form.
// Throws StowletError for anything but a complete http or https address.
std::string canonicalURL(const std::string& address);

// The numeric post identifier of an X post address; nullopt otherwise.
std::optional<std::string> postID(const std::string& address);

}  // namespace stowlet
