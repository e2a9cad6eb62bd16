// Writes thumbnails: JPEG at quality 82, encoded straight into a file that
// is written aside and renamed over the thumbnail's location, so an earlier
// thumbnail stays whole until the new one is complete.
#pragma once

#include <vips/vips.h>

#include <filesystem>

#include "media/Bitmap.h"

namespace stowlet {

// Runs `image`'s pipeline into the file. Throws StowletError: "Could not
// create a thumbnail." when no file can be made beside `location`, "Could
// not save a thumbnail." when writing it fails, and `pipelineFailure` when
// the pipeline itself fails (for a thumbnail of an original, its decoding).
void writeJpeg(VipsImage* image, const std::filesystem::path& location,
               const char* pipelineFailure);

void writeJpeg(const Bitmap& bitmap, const std::filesystem::path& location);

}  // namespace stowlet
