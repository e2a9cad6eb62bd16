// The manifest of an export folder, whatever the folder holds. The scanner
// that takes a manifest apart accepts exactly the JSON that the parser
// accepts; a manifest is decoded strictly, and one that decodes is written
// and read back unchanged.
#include <simdjson.h>

#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "capture/JSONCoding.h"
#include "capture/JSONScanner.h"
#include "transfer/ExportManifest.h"

namespace {

stowlet::ExportManifest decode(const std::string& text) {
  return stowlet::ExportManifest::decode(text);  // the export's decoder, in one place
}

bool parserAccepts(const std::string& text) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  return parser.parse(text).get(root) == simdjson::SUCCESS;
}

bool scannerAccepts(const std::string& text) {
  try {
    stowlet::JSONScanner scanner(text);
    scanner.value();
    scanner.expectEnd();
    return true;
  } catch (const stowlet::DecodingError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool valid = parserAccepts(text);
  FUZZ_CHECK(scannerAccepts(text) == valid);

  stowlet::ExportManifest manifest;
  try {
    manifest = decode(text);
  } catch (const stowlet::DecodingError& error) {
    // Text the parser takes is never refused as JSON.
    FUZZ_CHECK(!valid || !std::string(error.what()).starts_with("The data is not valid JSON"));
    return 0;
  }
  FUZZ_CHECK(valid);
  const stowlet::ExportManifest again = decode(manifest.encodePretty());
  FUZZ_CHECK(again.format == manifest.format && again.version == manifest.version &&
             again.exportedAt == manifest.exportedAt && again.items == manifest.items &&
             again.collections == manifest.collections);
  return 0;
}
