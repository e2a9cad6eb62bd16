// What the media module offers the rest of the program. The work that needs
// libvips, Poppler, qpdf, GIO and FFmpeg lives in a file of its own
// (stowlet-media.so) that is opened on first use, so that the many commands
// that never touch a picture do not load those libraries at start-up.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "files/LibraryPaths.h"
#include "items/Attachment.h"
#include "items/PictureFingerprint.h"
#include "items/RecognisedText.h"
#include "support/LoadableModule.h"

namespace stowlet {

struct MediaModule {
  // The shared MIME registry's kind for a file extension (lower case, no dot).
  MediaKind (*registeredKind)(const std::string& extension);
  // MediaProcessor::process, done.
  Attachment (*process)(Attachment attachment, const std::string& itemID,
                        const LibraryPaths& paths);
  // MediaProcessor::prepare, done.
  void (*prepare)(MediaKind kind);
  // MediaProcessor::fingerprint, done.
  std::optional<PictureFingerprint> (*fingerprint)(const std::filesystem::path& thumbnail);
  // MediaProcessor::recognisePicture and recognisePdf, done.
  Recognition (*recognisePicture)(const std::filesystem::path& file,
                                  const RecognitionSettings& settings);
  Recognition (*recognisePdf)(const std::filesystem::path& file,
                              const RecognitionSettings& settings);
};

}  // namespace stowlet

// The module's one entry point.
extern "C" const stowlet::MediaModule* stowlet_media_module();
