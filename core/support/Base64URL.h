// Base64url (RFC 4648, section 5) without padding: bytes as text that stays
// whole in URLs, query strings and JSON, as page cursors travel.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace stowlet {

std::string base64URL(std::string_view bytes);

// Base64 (RFC 4648, section 4) with padding, as data: addresses carry bytes.
std::string base64(std::string_view bytes);

// The bytes of `text`; nullopt when it is not what base64URL writes: a
// character outside the alphabet (padding included), a length that leaves a
// lone character, or set bits after the last whole byte.
std::optional<std::string> fromBase64URL(std::string_view text);

}  // namespace stowlet
