// Numbers, sizes, times and text as the stowlet command prints them for
// people, and JSON as it prints it for programs.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace stowlet::cli {

// "1 item", "2 items".
std::string counted(std::int64_t count, const char* one, const char* many);
// counted() of library items.
std::string countedItems(std::size_t count);

// A count with its thousands grouped: "2,000", "200,000".
std::string grouped(std::uint64_t count);

// Decimal units, as disk makers count: "512 bytes", "1.5 MB", "120 GB".
std::string humanBytes(std::uint64_t bytes);

// Local time of seconds since 1970: "2024-05-01" and "2024-05-01 09:30".
std::string localDate(double seconds);
std::string localDateTime(double seconds);

// How far `later` lies after `earlier`, roughly: "40 s", "5 min", "2 h", "3 days".
std::string duration(double seconds);

// `text` on one line (line breaks and tabs as spaces, other control
// characters shown escaped), cut to `characters` user-perceived characters
// with an ellipsis() when longer.
std::string oneLine(std::string_view text, std::size_t characters);

// Text from the library or from outside as it may reach a terminal: every
// control character, line breaks among them, shown escaped ("\x1B"), so an
// escape sequence in a title or a file name is seen, not obeyed, and one
// value stays on its line.
std::string terminalText(std::string_view text);

// The separator, multiplication sign and ellipsis of printed lines: " · ",
// " × " and "…" where the locale's characters are UTF-8, else " - ", " x "
// and "...", so that a terminal of another charset shows no mojibake.
const char* dotSeparator();
const char* timesSign();
const char* ellipsis();

// Compact JSON text on one line; text that is not UTF-8 is replaced, never
// thrown at the reader.
std::string jsonText(const nlohmann::json& value);

}  // namespace stowlet::cli
