/*
 * Makes a uniquely named folder with mkdtemp, which fills in the pattern in place, and removes it
 * in the destructor.
 */
#include "support/ScratchFolder.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace stowlet::bench {

ScratchFolder::ScratchFolder(const std::string& purpose) {
  std::string pattern = (fs::temp_directory_path() / ("stowlet-" + purpose + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // Takes removal errors, since a destructor must not throw.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace stowlet::bench
