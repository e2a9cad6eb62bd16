// File extensions of MIME types from the shared MIME database (through GIO and
// its per-type definitions). Stateless; any thread.
#pragma once

#include <optional>
#include <string>

namespace stowlet {

class MimeRegistry {
 public:
  MimeRegistry() = delete;

  // The preferred file extension (without the dot) of a registered MIME type,
  // aliases resolved; nullopt for a type the database does not know.
  static std::optional<std::string> preferredExtension(const std::string& mimeType);
};

}  // namespace stowlet
