// A bare SQLite connection for tests: to build databases of older versions,
// to look behind the store's back, and to hold locks from "another process".
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace stowlet::test {

class RawDatabase {
 public:
  explicit RawDatabase(const std::filesystem::path& file);
  ~RawDatabase();
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  // Runs one or more statements; fails the test on error.
  void exec(const std::string& sql);
  // Every row of one query, columns as text ("" for NULL), joined by '|'.
  std::vector<std::string> query(const std::string& sql);
  // The first column of the first row.
  std::string scalar(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace stowlet::test
