// A private sandbox folder for one test: removed afterwards, kept (and its
// path printed) when the test failed so the evidence can be inspected.
#pragma once

#include <filesystem>
#include <string>

namespace stowlet::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `file`, creating parent folders.
void writeFile(const std::filesystem::path& file, const std::string& bytes);
// The whole content of `file`.
std::string readFile(const std::filesystem::path& file);

// Runs a shell command and returns its standard output; fails the test when
// it exits non-zero.
std::string runCommand(const std::string& command);

// Location of an executable built by this project (e.g. "cli/stowlet").
std::filesystem::path builtExecutable(const std::string& relative);

}  // namespace stowlet::test
