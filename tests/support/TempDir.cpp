/*
 * Makes and removes a test's private folder, and holds helpers that read and write whole files,
 * run shell commands and locate built programs. File and set-up failures are thrown as
 * runtime_error, but a command's non-zero status is only recorded as a gtest failure, so the
 * caller still gets its output.
 */
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace stowlet::test {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "stowlet-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so it needs the string's own buffer; afterwards `pattern`
  // is the real folder name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info && info->result() && info->result()->Failed()) {
    std::cerr << "Kept the failed test's folder: " << path_ << "\n";
    return;
  }
  std::error_code ec;
  // A test may have taken away its own access to the folder, which would stop remove_all from
  // listing it. The error code keeps both calls from throwing inside a destructor.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void writeFile(const fs::path& file, const std::string& bytes) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("could not write " + file.string());
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("could not read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string runCommand(const std::string& command) {
  struct Closer {
    void operator()(FILE* f) const { pclose(f); }
  };
  FILE* raw = popen(command.c_str(), "r");
  if (!raw) throw std::runtime_error("popen failed: " + command);
  std::string output;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), raw)) > 0) output.append(buffer.data(), n);
  const int status = pclose(raw);
  EXPECT_EQ(status, 0) << "command failed: " << command;
  return output;
}

fs::path builtExecutable(const std::string& relative) {
  return fs::path(STOWLET_BINARY_DIR) / relative;
}

}  // namespace stowlet::test
