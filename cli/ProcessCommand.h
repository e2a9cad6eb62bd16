// `stowlet process`: drains the capture inbox through the save pipeline, as
// the desktop application would.
#pragma once

#include <cstddef>
#include <filesystem>

namespace stowlet::cli {

struct ProcessOptions {
  std::size_t jobs = 4;  // saves running at once
  bool watch = false;    // keep waiting for new captures until interrupted
};

int runProcess(const std::filesystem::path& root, const ProcessOptions& options);

}  // namespace stowlet::cli
