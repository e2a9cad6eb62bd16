// The manifest of an export folder, whatever the folder holds: decoded
// strictly, and a manifest that decodes is written and read back unchanged.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "capture/JSONCoding.h"
#include "transfer/ExportManifest.h"

namespace {

stowlet::ExportManifest decode(const std::string& text) {
  return stowlet::ExportManifest::decode(text);  // the export's decoder, in one place
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  stowlet::ExportManifest manifest;
  try {
    manifest = decode(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const stowlet::DecodingError&) {
    return 0;
  }
  const stowlet::ExportManifest again = decode(manifest.encodePretty());
  FUZZ_CHECK(again.format == manifest.format && again.version == manifest.version &&
             again.exportedAt == manifest.exportedAt && again.items == manifest.items &&
             again.collections == manifest.collections);
  return 0;
}
