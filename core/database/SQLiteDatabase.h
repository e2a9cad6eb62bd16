// A thin synchronous layer over one SQLite connection to library.sqlite: fixed
// open flags and settings, single statements with positional text parameters,
// results as text, and write transactions. Has no lock of its own: its owner
// (LibraryStore) serialises every call.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "database/Revision.h"
#include "database/SQLParam.h"
#include "support/FunctionRef.h"

struct sqlite3;
struct sqlite3_stmt;
struct fts5_api;

namespace stowlet {

using SQLRow = std::vector<std::string>;

class SQLiteDatabase {
 public:
  // Opens or creates the file, applies the connection settings and migrates
  // the schema to the newest version. A file this process may not write (or
  // whose folder it may not) is opened for reading only, as it is, when its
  // schema is the newest; then every write fails. Throws StowletError.
  explicit SQLiteDatabase(const std::filesystem::path& file);
  // Opens an existing library's file for reading only, as it is: no setting,
  // migration or index is written. Throws StowletError.
  struct ReadOnly {};
  SQLiteDatabase(const std::filesystem::path& file, ReadOnly);
  ~SQLiteDatabase();
  SQLiteDatabase(const SQLiteDatabase&) = delete;
  SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

  // Runs one statement; returns the rows changed (sqlite3_changes).
  std::int64_t execute(std::string_view sql, const SQLParams& params = {});
  // Runs one statement once for each set of parameters, prepared once: for
  // each set, the rows a write changed, or for a query 1 when it gave a row
  // and 0 when none. For batches of thousands.
  std::vector<std::int64_t> executeEach(std::string_view sql,
                                        const std::vector<SQLParams>& paramSets);
  // Every column of every row as text; NULL reads as "", and bytes that are
  // not valid UTF-8 read with each bad sequence replaced by U+FFFD.
  std::vector<SQLRow> rows(std::string_view sql, const SQLParams& params = {});
  // One result row while it is being stepped: views valid only inside the
  // callback of `each`. Text reads as rows' does.
  class RowView {
   public:
    explicit RowView(sqlite3_stmt* statement) : statement_(statement) {}
    std::string_view text(int column) const;
    std::int64_t integer(int column) const;
    int columns() const;

   private:
    sqlite3_stmt* statement_;
    // Repaired copies of text that was not valid UTF-8, kept for the row.
    mutable std::vector<std::unique_ptr<std::string>> repaired_;
  };
  // Streams the rows of one statement to `row` without materialising them;
  // for large reads whose caller keeps only part of each row.
  void each(std::string_view sql, const SQLParams& params,
            const std::function<void(const RowView&)>& row);
  // The same until `row` returns false: the statement's remaining rows are
  // never computed.
  void eachWhile(std::string_view sql, const SQLParams& params,
                 const std::function<bool(const RowView&)>& row);

  // The connection's full-text extension, through which its tokenizers can
  // be used outside a table (SearchMatcher).
  fts5_api* fullTextAPI();

  // Pairs of column 0 as text and column 1 as a 64-bit integer.
  std::vector<Revision> revisions(std::string_view sql, const SQLParams& params = {});

  // Runs `body` between BEGIN IMMEDIATE and COMMIT; rolls back and rethrows
  // when the body or the commit fails.
  // A transaction that follows this connection's previous one closely waits
  // for the rest of a short pause first, so that other processes waiting for
  // the write lock (hosts storing captures) get their turn between them.
  template <class Body>
  auto transaction(Body&& body) -> decltype(body()) {
    readyForWrites();
    pauseAfterLastTransaction();
    execute("BEGIN IMMEDIATE");
    struct Ended {
      SQLiteDatabase& db;
      ~Ended() { db.lastTransactionEnd_ = std::chrono::steady_clock::now(); }
    } ended{*this};
    try {
      if constexpr (std::is_void_v<decltype(body())>) {
        body();
        execute("COMMIT");
      } else {
        auto result = body();
        execute("COMMIT");
        return result;
      }
    } catch (...) {
      rollback();
      throw;
    }
  }

  // True while a transaction is open on this connection.
  bool inTransaction() const;

  // True when the last failure was another connection's lock that outlasted
  // the busy timeout (SQLITE_BUSY or SQLITE_LOCKED): the same call may well
  // succeed later.
  bool lastFailureWasBusy() const;

  // True when every index that openings add (LibrarySchema::indexes()) is
  // there; false while a library an older build wrote is being prepared.
  bool prepared();
  // `sql` as written once the library is prepared; until then without its
  // INDEXED BY clauses, which may name an index it does not have yet.
  std::string planned(std::string_view sql);

  // The database's user version (PRAGMA user_version).
  std::int64_t version();

  // Transactions this connection has committed since it opened (statements
  // outside a transaction that wrote count as one each). PRAGMA
  // data_version sees only other connections' commits; with this count a
  // reader of one connection sees every change to the file.
  std::uint64_t commitCount() const { return commits_; }

  // The newest schema version this build knows.
  static constexpr std::int64_t kSchemaVersion = 3;

 private:
  struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const;
  };
  using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;
  struct ConnectionDeleter {
    void operator()(sqlite3* db) const;
  };

  Statement prepare(std::string_view sql, const SQLParams& params);
  void pauseAfterLastTransaction();
  static int waitWhileBusy(void* self, int attempts);
  static int countCommit(void* self);
  [[noreturn]] void fail();
  void rollback() noexcept;
  // Opens the connection with `flags` (and SQLite's own mutex) and sets the
  // busy handler.
  void connect(const std::filesystem::path& file, int flags);
  // The reading-only opening of the constructor above.
  void openUnwritable(const std::filesystem::path& file);
  void enableWriteAheadLog();
  void migrate();
  void addMissingIndexes(const std::set<std::string>& present);
  void addMissingTables(const std::set<std::string>& present);
  // The names of the opening indexes the database has.
  std::set<std::string> presentIndexes();
  // The names of everything an opening adds (indexes, additive tables, the
  // title keys' table) that the database has.
  std::set<std::string> presentAdditions();
  // Installs what this connection's writes need (the title keys' TEMP
  // triggers) before its first write; once.
  void readyForWrites();
  // Runs `body` in a write transaction when the write lock is free at once
  // (or, when `wait`, within the busy timeout); false, without running it,
  // when another connection holds it.
  bool transactionIfFree(bool wait, FunctionRef<void()> body);
  void addReadOnlyStandIns();

  std::unique_ptr<sqlite3, ConnectionDeleter> db_;
  std::chrono::steady_clock::time_point lastTransactionEnd_{};
  std::chrono::steady_clock::time_point busySince_{};
  std::uint64_t commits_ = 0;
  // False while an attempt that must not wait for another connection's lock
  // runs: the busy handler then gives up at once.
  bool waitForLocks_ = true;
  // False from a writable opening until readyForWrites has run.
  bool writesReady_ = true;
  // True once every opening index was seen there.
  bool prepared_ = false;
};

}  // namespace stowlet
