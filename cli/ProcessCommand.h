// `stowlet process`: drains the capture inbox through the save pipeline, as
// the desktop application would.
#pragma once

#include <cstddef>

namespace stowlet::cli {

struct ProcessOptions {
  std::size_t jobs = 4;  // saves running at once
  bool watch = false;    // keep waiting for new captures until interrupted
  // Politeness toward each web server (HostPacer).
  std::size_t perHost = 2;
  std::size_t hostGapMilliseconds = 250;
};

// Exit status 1 when a capture failed (or the inbox could not be read), else 0.
int runProcess(const ProcessOptions& options);

}  // namespace stowlet::cli
