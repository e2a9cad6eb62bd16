/*
 * Sorts files into kinds by name and passes the real media work to a separately loaded module
 * through its table of function pointers. The kind lookup tries the local tables first and reaches
 * for the module only when an extension is in neither. Everything else goes through the same
 * cached table. Preparing and processing absorb a StowletError from opening the module, while
 * fingerprinting and text recognition let it reach the caller.
 */
#include "media/MediaProcessor.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "media/MediaModule.h"
#include "support/StowletError.h"
#include "support/Text.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

// Keep the size equal to the number of entries: spare slots would be empty views, and a name such
// as "notes." would then match as an image.
constexpr std::array<std::string_view, 11> kImageExtensions = {
    "png", "jpg", "jpeg", "heic", "heif", "webp", "avif", "tif", "tiff", "bmp", "icns"};
constexpr std::array<std::string_view, 6> kVideoExtensions = {"mov",  "mp4", "m4v",
                                                              "webm", "mkv", "avi"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view value) {
  return std::find(table.begin(), table.end(), value) != table.end();
}

// The module's table, looked up once.
const MediaModule& mediaModule() {
  // If the lookup throws, the static stays uninitialised and the next call tries again; concurrent
  // first calls wait for one initialisation.
  static const MediaModule& module = *reinterpret_cast<decltype(&stowlet_media_module)>(
      mediaModuleSymbol("stowlet_media_module"))();
  return module;
}

}  // namespace

MediaKind MediaProcessor::kind(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return MediaKind::file;
  // The tables hold lower-case text and match exactly, so "Photo.JPG" is looked up as "jpg".
  const std::string extension = asciiLowercased(std::string_view(name).substr(dot + 1));
  if (extension == "gif") return MediaKind::gif;
  if (contains(kImageExtensions, extension)) return MediaKind::image;
  if (contains(kVideoExtensions, extension)) return MediaKind::video;
  if (extension.empty()) return MediaKind::file;
  // Only names beyond the tables need the registry, and so the module.
  return mediaModule().registeredKind(extension);
}

void MediaProcessor::prepare(MediaKind kind) {
  try {
    mediaModule().prepare(kind);
  } catch (const StowletError&) {
    // process() says why the module is missing.
  }
}

Attachment MediaProcessor::process(Attachment attachment, const std::string& itemID,
                                   const LibraryPaths& paths) const {
  // Only the lookup sits inside the try, so the attachment has not been moved from when the
  // failure path returns it.
  const MediaModule* module = nullptr;
  try {
    module = &mediaModule();
  } catch (const StowletError& error) {
    attachment.error = std::string("Preview unavailable: ") + error.what();
    return attachment;
  }
  return module->process(std::move(attachment), itemID, paths);
}

std::optional<PictureFingerprint> MediaProcessor::fingerprint(const fs::path& thumbnail) const {
  return mediaModule().fingerprint(thumbnail);
}

Recognition MediaProcessor::recognisePicture(const fs::path& file,
                                             const RecognitionSettings& settings) const {
  return mediaModule().recognisePicture(file, settings);
}

Recognition MediaProcessor::recognisePdf(const fs::path& file,
                                         const RecognitionSettings& settings) const {
  return mediaModule().recognisePdf(file, settings);
}

}  // namespace stowlet
