// Decimal text of numbers as SQL parameters and JSON records carry them: the
// shortest text that reads back as the same double.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stowlet {

// Shortest round-trip text ("1", "0.1", "1712345678.25", "1e+21").
std::string numberText(double value);
std::string numberText(std::int64_t value);

// Parses decimal text as SQLite renders numbers; nullopt-like 0 on garbage is
// the caller's choice, so this throws std::invalid_argument instead.
double parseDouble(const std::string& text);

// A whole decimal number as SQLite and HTTP headers write them, with an
// optional leading '+'; nullopt for anything else, trailing text included.
std::optional<std::int64_t> parseInteger(std::string_view text);

}  // namespace stowlet
