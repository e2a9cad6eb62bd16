// Canonical capture addresses and X post identifiers of any text.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzCheck.h"
#include "capture/CanonicalURL.h"
#include "support/StowletError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string address(reinterpret_cast<const char*>(data), size);
  (void)stowlet::postID(address);
  std::string canonical;
  try {
    canonical = stowlet::canonicalURL(address);
  } catch (const stowlet::StowletError&) {
    return 0;
  }
  FUZZ_CHECK(canonical.starts_with("http://") || canonical.starts_with("https://"));
  // A canonical address is its own canonical form. The one exception: an X
  // post identifier may be written in numerals beyond ASCII (percent-encoded
  // in the address), and the post address made from it is no URL itself.
  std::string again;
  try {
    again = stowlet::canonicalURL(canonical);
  } catch (const stowlet::StowletError&) {
    const std::optional<std::string> id = stowlet::postID(address);
    FUZZ_CHECK(id && std::any_of(id->begin(), id->end(), [](char c) { return c & 0x80; }));
    return 0;
  }
  FUZZ_CHECK(again == canonical);
  return 0;
}
