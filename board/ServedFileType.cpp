/*
 * Maps a file name's extension to a content type and two display flags through a fixed table. The
 * lookup goes by the name alone and never opens the file, so the bytes inside may be of another
 * kind. A name that matches no entry gets the generic binary type with both flags off.
 */
#include "board/ServedFileType.h"
#include "support/Text.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace stowlet {
namespace {

// One row of the table. The views point at string literals, which live as long as the program;
// of() copies the type into a string of its own.
struct Entry {
  std::string_view extension;
  std::string_view contentType;
  bool active;
  // Independent of active: heic and zip have both flags off, so neither flag can be worked out
  // from the other.
  bool inlineViewable;
};

// Extensions are written in lower case without a dot, the form of() compares; a row written
// otherwise would never match. No row sets both flags, and a new active type should keep to that.
constexpr std::array kTypes = {
    Entry{"jpg", "image/jpeg", false, true},
    Entry{"jpeg", "image/jpeg", false, true},
    Entry{"png", "image/png", false, true},
    Entry{"gif", "image/gif", false, true},
    Entry{"webp", "image/webp", false, true},
    Entry{"avif", "image/avif", false, true},
    Entry{"bmp", "image/bmp", false, true},
    Entry{"ico", "image/vnd.microsoft.icon", false, true},
    Entry{"heic", "image/heic", false, false},
    Entry{"heif", "image/heif", false, false},
    Entry{"tif", "image/tiff", false, false},
    Entry{"tiff", "image/tiff", false, false},
    Entry{"mp4", "video/mp4", false, true},
    Entry{"m4v", "video/mp4", false, true},
    Entry{"mov", "video/quicktime", false, true},
    Entry{"webm", "video/webm", false, true},
    Entry{"mkv", "video/x-matroska", false, true},
    Entry{"ogv", "video/ogg", false, true},
    Entry{"mp3", "audio/mpeg", false, true},
    Entry{"m4a", "audio/mp4", false, true},
    Entry{"ogg", "audio/ogg", false, true},
    Entry{"wav", "audio/wav", false, true},
    Entry{"flac", "audio/flac", false, true},
    Entry{"pdf", "application/pdf", false, true},
    Entry{"txt", "text/plain; charset=utf-8", false, true},
    Entry{"md", "text/plain; charset=utf-8", false, true},
    Entry{"csv", "text/csv; charset=utf-8", false, false},
    Entry{"json", "application/json", false, false},
    Entry{"zip", "application/zip", false, false},
    // Documents a browser would render with script and remote loads.
    Entry{"html", "text/html; charset=utf-8", true, false},
    Entry{"htm", "text/html; charset=utf-8", true, false},
    Entry{"xhtml", "application/xhtml+xml", true, false},
    Entry{"shtml", "text/html; charset=utf-8", true, false},
    Entry{"mht", "message/rfc822", true, false},
    Entry{"mhtml", "message/rfc822", true, false},
    Entry{"svg", "image/svg+xml", true, false},
    Entry{"svgz", "image/svg+xml", true, false},
    Entry{"xml", "application/xml", true, false},
    Entry{"xsl", "application/xml", true, false},
    Entry{"xslt", "application/xml", true, false},
};

}  // namespace

ServedFileType ServedFileType::of(const std::filesystem::path& file) {
  // Only the last extension counts: "Photo.JPG" becomes "jpg" and matches, while "a.tar.gz"
  // becomes "gz" and falls through to the default.
  std::string extension = file.extension().string();
  // The dot is dropped only if there is one to drop; a name without an extension stays empty and
  // matches no row.
  if (!extension.empty()) extension.erase(0, 1);
  extension = asciiLowercased(extension);
  for (const Entry& entry : kTypes) {
    if (entry.extension == extension) {
      return {std::string(entry.contentType), entry.active, entry.inlineViewable};
    }
  }
  return {"application/octet-stream", false, false};
}

}  // namespace stowlet
