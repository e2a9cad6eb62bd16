/*
 * Tries the folders of PATH in order and stops at the first where access() grants execution.
 */
#include "ProgramPath.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace stowlet::cli {

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // With "/bin:" start reaches 5, the string's size, and <= still lets the empty last entry be
  // tried.
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::filesystem::path folder = end > start ? folders.substr(start, end - start) : ".";
    if (::access((folder / program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace stowlet::cli
