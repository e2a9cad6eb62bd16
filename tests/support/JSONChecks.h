// Checks shared by the suites of the JSON records.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <set>
#include <string>

#include "capture/JSONCoding.h"

namespace stowlet::test {

// The top-level keys of a JSON object.
inline std::set<std::string> keysOf(const nlohmann::json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// The decoding error's text, or "decoded" when `decode` accepted `text`.
template <class Record>
std::string decodingFailure(const std::function<Record(const std::string&)>& decode,
                            const std::string& text) {
  try {
    decode(text);
  } catch (const DecodingError& error) {
    return error.what();
  }
  return "decoded";
}

}  // namespace stowlet::test
