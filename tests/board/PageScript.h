// Running the board's browser scripts (tests/board/page/*.mjs) from a test:
// where they lie, and a shell command's output and exit status.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace stowlet::test {

inline const std::filesystem::path kPageScripts =
    std::filesystem::path(STOWLET_SOURCE_DIR) / "tests" / "board" / "page";

// What the browser tests lack to run here, as a sentence; "" when nothing.
inline std::string browserMissing() {
  if (!std::filesystem::exists("/usr/bin/chromium"))
    return "Chromium is missing: run scripts/setup.";
  if (!std::filesystem::exists(kPageScripts / "node_modules" / "playwright-core")) {
    return "playwright-core is missing: run scripts/setup.";
  }
  return "";
}

// Runs `command`; its standard output, and its exit status in `status`.
inline std::string runCommand(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  status = ::pclose(pipe);
  return output;
}

// `path` as one word of a shell command.
inline std::string quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

}  // namespace stowlet::test
