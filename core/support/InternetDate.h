// ISO 8601 internet date-times (RFC 3339), as captures send them.
#pragma once

#include <optional>
#include <string_view>

namespace stowlet {

// Seconds since 1970 of "2024-05-01T09:30:00Z", "2024-05-01T09:30:00.250Z"
// or the same with a "+02:00" style offset; nullopt for anything else
// (a date alone, missing seconds, a zone name).
std::optional<double> parseInternetDateTime(std::string_view text);

}  // namespace stowlet
