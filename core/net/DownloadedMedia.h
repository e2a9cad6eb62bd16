// The result of one media download: a managed original now in the library.
// A plain value.
#pragma once

#include <cstdint>
#include <string>

#include "capture/CaptureKinds.h"

namespace stowlet {

struct DownloadedMedia {
  // Relative to the library root: "originals/<itemID>/<UUID>.<ext>".
  std::string path;
  // Body bytes written.
  std::int64_t bytes = 0;
  // Decided from the response's MIME type, else the kind the caller expected.
  MediaKind kind = MediaKind::image;

  bool operator==(const DownloadedMedia&) const = default;
};

}  // namespace stowlet
