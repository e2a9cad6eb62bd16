// Turns a decoded FFmpeg frame into the packed RGB bitmap the JPEG writer
// takes, scaled to a given size.
#pragma once

#include <optional>

#include "media/Bitmap.h"

struct AVFrame;

namespace stowlet {

// `frame` scaled to width × height (the caller keeps its aspect ratio),
// with the frame's own colour matrix and range; absent when its pixel format
// cannot be converted.
std::optional<Bitmap> scaleFrame(const AVFrame& frame, int width, int height);

}  // namespace stowlet
