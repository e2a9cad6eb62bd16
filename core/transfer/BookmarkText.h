// The text of bookmark files as they come: any encoding a title was written
// in, HTML character references, and the many ways programs write a date.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowlet::bookmark_text {

// UTF-8 text as is; anything else read as Windows-1252 (what old exports
// and Latin-1 files hold), so no title is lost to replacement characters.
std::string asUTF8(std::string_view bytes);
// Character references (`&amp;`, `&#233;`, `&#xE9;` and the common named
// ones) replaced; unknown names stay as written.
std::string decodeReferences(std::string_view text);
// Seconds since 1970 of a Unix time in seconds, milliseconds or
// microseconds (told apart by size), or of RFC 3339 or "YYYY-MM-DD
// HH:MM:SS" text in UTC; nullopt for zero, a negative time or anything else.
std::optional<double> parseDate(std::string_view text);
// Pieces of `text` between `separators`, trimmed, empty ones left out.
std::vector<std::string> splitList(std::string_view text, std::string_view separators);

}  // namespace stowlet::bookmark_text
