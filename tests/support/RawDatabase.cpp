/*
 * Opens one SQLite connection and turns failing SQL into exceptions, which end the test that ran
 * it. The handle lives exactly as long as the object. exec discards any rows, query gathers them
 * as text, and scalar cuts its answer out of the first row that query built.
 */
#include "support/RawDatabase.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace stowlet::test {

RawDatabase::RawDatabase(const std::filesystem::path& file) {
  if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
    throw std::runtime_error("cannot open " + file.string());
  }
  // Waits up to ten seconds for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(db_, 10000);
}

RawDatabase::~RawDatabase() {
  sqlite3_close(db_);
}

void RawDatabase::exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // Copied before sqlite3_free releases the text it came from.
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("SQL failed: " + message + " in " + sql);
  }
}

std::vector<std::string> RawDatabase::query(const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("SQL failed: ") + sqlite3_errmsg(db_));
  }
  std::vector<std::string> rows;
  int status;
  while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      if (i) row += '|';
      const auto* text = sqlite3_column_text(statement, i);
      if (text) row += reinterpret_cast<const char*>(text);
    }
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  if (status != SQLITE_DONE)
    throw std::runtime_error(std::string("SQL failed: ") + sqlite3_errmsg(db_));
  return rows;
}

std::string RawDatabase::scalar(const std::string& sql) {
  auto rows = query(sql);
  // No row and a NULL in the first column both give an empty string.
  if (rows.empty()) return {};
  const auto bar = rows.front().find('|');
  return bar == std::string::npos ? rows.front() : rows.front().substr(0, bar);
}

}  // namespace stowlet::test
