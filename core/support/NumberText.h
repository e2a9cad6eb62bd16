// Decimal text of numbers as SQL parameters and JSON records carry them: the
// shortest text that reads back as the same double.
#pragma once

#include <cstdint>
#include <limits>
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

// Which signs a whole number may be written with.
enum class IntegerSign {
  optional,  // '+' or '-', as SQLite writes numbers
  refused,   // digits only, as counts and HTTP's Content-Length are written
};

// A whole decimal number within [least, most]; nullopt for anything else:
// empty text, a sign the form refuses, trailing text, or a value out of range
// (never a value cut to the range).
std::optional<std::int64_t> parseInteger(
    std::string_view text, IntegerSign sign = IntegerSign::optional,
    std::int64_t least = std::numeric_limits<std::int64_t>::min(),
    std::int64_t most = std::numeric_limits<std::int64_t>::max());

}  // namespace stowlet
