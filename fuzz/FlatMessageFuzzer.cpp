// The host's flat reader of large messages against the JSON parser, for any
// bytes: whatever the reader takes, the parser takes too and reads the same
// object, with the same kind of value under every key.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

#include "FlatMessage.h"
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::optional<nlohmann::json> flat = stowlet::readFlatMessage(body);
  if (!flat) return 0;
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception&) {
    FUZZ_CHECK(!"the flat reader took a body that the parser refuses");
  }
  FUZZ_CHECK(parsed.is_object());
  FUZZ_CHECK(*flat == parsed);
  FUZZ_CHECK(flat->size() == parsed.size());
  for (const auto& [key, value] : parsed.items()) {
    FUZZ_CHECK(flat->contains(key) && flat->at(key).type() == value.type());
  }
  return 0;
}
