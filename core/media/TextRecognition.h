// Reads the text in a picture or a PDF inside the media module: pictures
// through Tesseract on a grey copy libvips makes (downscaled when large),
// PDF pages from their own text layer, or rendered and recognised when they
// have none. Each thread keeps its own engine between pictures (engines are
// slow to start and not shared between threads); one picture at a time per
// thread.
#pragma once

#include <filesystem>

#include "items/RecognisedText.h"

namespace stowlet {

// A picture file in any format the thumbnails read.
Recognition recognisePicture(const std::filesystem::path& file,
                             const RecognitionSettings& settings);
// Every page of a PDF, up to kMaxRecognisedPages.
Recognition recognisePdf(const std::filesystem::path& file, const RecognitionSettings& settings);

inline constexpr int kMaxRecognisedPages = 100;

}  // namespace stowlet
