// A large message read without the general JSON parser. The extension's big
// messages are snapshot chunks: flat objects whose one long value is
// base64url text, with nothing to unescape. The general parser takes about
// 5 ms a megabyte, character by character, which is most of what the host
// spends on a chunk; this reader finds the long value's end in one search.
// It takes only what it can read exactly as the JSON parser would (an
// object of ASCII strings without escapes, small integers, true, false and
// null) and declines everything else, which the parser then reads, or
// refuses, as always. Plain function; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace stowlet {

// The object `body` holds, or nullopt when it holds anything this reader
// leaves to the JSON parser.
std::optional<nlohmann::json> readFlatMessage(std::string_view body);

}  // namespace stowlet
