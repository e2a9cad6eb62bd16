// The page that takes one browser into the board: the opening address, with
// its one-time secret, kept in a file only its owner can read rather than on
// a command line (which every user of the machine can read). The file is
// written in a folder of its own (mode 0700) under $XDG_RUNTIME_DIR, or the
// system's temporary folder without one, as mode 0600; it goes, with its
// folder, on remove() or when dropped.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

namespace stowlet {

class SignInFile {
 public:
  // Throws StowletError when the file cannot be written.
  explicit SignInFile(const std::string& openingAddress);
  ~SignInFile();
  SignInFile(const SignInFile&) = delete;
  SignInFile& operator=(const SignInFile&) = delete;

  const std::filesystem::path& path() const { return file_; }
  // Safe to call from several threads, and more than once.
  void remove();

 private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
  std::once_flag removed_;
};

}  // namespace stowlet
