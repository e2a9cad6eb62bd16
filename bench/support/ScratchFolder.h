// A fresh folder under the system's temporary folder, removed with all it
// holds when the owner goes (SIGINT included, through stopOnInterrupt).
#pragma once

#include <filesystem>
#include <string>

namespace stowlet::bench {

class ScratchFolder {
 public:
  // "stowlet-<purpose>-XXXXXX". Throws when it cannot be made.
  explicit ScratchFolder(const std::string& purpose);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace stowlet::bench
