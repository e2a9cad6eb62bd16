// The shared MIME database through GIO: part of the media module, so that
// GIO is loaded by the processes that download, not by every command.
#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/GLibHandles.h"
#include "support/LoadableModule.h"

namespace stowlet {
namespace {

bool isTokenCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
}

// The type comes from a server and becomes part of a file path below, so it
// must be exactly "token/token".
bool isMimeTypeText(std::string_view text) {
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return false;
  std::string_view type = text.substr(0, slash), subtype = text.substr(slash + 1);
  if (type.front() == '.' || subtype.front() == '.') return false;
  return std::all_of(type.begin(), type.end(), isTokenCharacter) &&
         std::all_of(subtype.begin(), subtype.end(), isTokenCharacter);
}

bool isExtensionText(std::string_view text) {
  return !text.empty() && text.front() != '.' && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '+' || c == '-';
  });
}

// The first simple "*.ext" glob of a type's definition: the database lists a
// type's globs with the preferred one first.
std::optional<std::string> firstGlobExtension(const std::filesystem::path& definition) {
  std::ifstream file(definition);
  if (!file) return std::nullopt;
  std::stringstream content;
  content << file.rdbuf();
  const std::string text = content.str();
  constexpr std::string_view kGlob = "<glob pattern=\"*.";
  for (std::size_t at = text.find(kGlob); at != std::string::npos; at = text.find(kGlob, at + 1)) {
    std::size_t start = at + kGlob.size();
    std::size_t end = text.find('"', start);
    if (end == std::string::npos) break;
    std::string extension = text.substr(start, end - start);
    if (isExtensionText(extension)) return extension;
  }
  return std::nullopt;
}

// MimeRegistry::preferredExtension, done.
std::optional<std::string> preferredExtension(const std::string& mimeType) {
  if (!isMimeTypeText(mimeType)) return std::nullopt;
  GCharPtr contentType(g_content_type_from_mime_type(mimeType.c_str()));
  if (!contentType) return std::nullopt;
  GCharPtr canonical(g_content_type_get_mime_type(contentType.get()));
  if (!canonical || !isMimeTypeText(canonical.get())) return std::nullopt;

  std::vector<std::filesystem::path> folders{g_get_user_data_dir()};
  for (const gchar* const* folder = g_get_system_data_dirs(); *folder != nullptr; ++folder)
    folders.emplace_back(*folder);
  for (const auto& folder : folders) {
    if (auto extension =
            firstGlobExtension(folder / "mime" / (std::string(canonical.get()) + ".xml"))) {
      return extension;
    }
  }
  return std::nullopt;
}

}  // namespace
}  // namespace stowlet

extern "C" STOWLET_MODULE_ENTRY std::optional<std::string> stowlet_preferred_extension(
    const std::string& mimeType) {
  return stowlet::preferredExtension(mimeType);
}
