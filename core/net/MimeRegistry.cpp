#include "net/MimeRegistry.h"

#include "support/LoadableModule.h"

namespace stowlet {

std::optional<std::string> MimeRegistry::preferredExtension(const std::string& mimeType) {
  // The lookup lives in the media module with the rest of GIO's users.
  using Lookup = std::optional<std::string> (*)(const std::string&);
  static const Lookup lookup =
      reinterpret_cast<Lookup>(mediaModuleSymbol("stowlet_preferred_extension"));
  return lookup(mimeType);
}

}  // namespace stowlet
