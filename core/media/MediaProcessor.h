// Derives what the board shows of a managed original (pixel or page size,
// playing time, a small JPEG thumbnail) and the kind of a file from its name.
// Holds no state: any thread may call it, several at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "files/LibraryPaths.h"
#include "items/Attachment.h"
#include "items/PictureFingerprint.h"
#include "items/RecognisedText.h"

namespace stowlet {

class MediaProcessor {
 public:
  // The kind of a file decided from its name alone: the extension tables
  // first, then the shared MIME registry. The file is never opened.
  static MediaKind kind(const std::filesystem::path& file);

  // Measures the original at `attachment.path` and writes its thumbnail to
  // thumbnails/<itemID>/<attachment id>.jpg. Never throws: whatever goes
  // wrong ends up in the returned attachment's `error`.
  Attachment process(Attachment attachment, const std::string& itemID,
                     const LibraryPaths& paths) const;

  // Opens the media module and starts the libraries that an original of
  // `kind` needs, so that a process() that follows (a download's, once its
  // last byte is in) starts at once. Blocks for some tens of milliseconds
  // the first time, then returns at once; never throws.
  static void prepare(MediaKind kind);

  // The perceptual hash and dominant colours of a thumbnail this class
  // wrote. Throws StowletError when the media module cannot be opened;
  // nullopt when the file is not a readable picture.
  std::optional<PictureFingerprint> fingerprint(const std::filesystem::path& thumbnail) const;

  // The text in a picture (any format thumbnails read) or in a PDF's pages.
  // The engine of the calling thread is kept for its next picture. Throws
  // StowletError when the module cannot be opened or the languages' data is
  // missing; a picture the engine cannot read in time comes back with a note.
  Recognition recognisePicture(const std::filesystem::path& file,
                               const RecognitionSettings& settings) const;
  Recognition recognisePdf(const std::filesystem::path& file,
                           const RecognitionSettings& settings) const;
};

}  // namespace stowlet
