// libvips sources that check a decode's deadline before each read. Loaders
// read as they decode (libjpeg refills its buffer every 4 KB, even while it
// gathers the scans of a progressive file inside one call), so a read that
// fails once the time is up ends the decode soon after: the loader sees the
// file end early and fails, and nothing is left running.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "media/DecodeDeadline.h"
#include "media/VipsHandles.h"

namespace stowlet {

// The file, opened for reading; null when it cannot be opened.
VipsSourcePtr timedFileSource(const std::filesystem::path& file,
                              std::shared_ptr<DecodeDeadline> deadline);

// Bytes held by the source for as long as libvips holds it.
VipsSourcePtr timedMemorySource(std::string bytes, std::shared_ptr<DecodeDeadline> deadline);

}  // namespace stowlet
