#include "database/SQLiteDatabase.h"
#include "database/TitleKeyTable.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "database/LibraryPreparation.h"
#include "database/LibrarySchema.h"
#include "database/StoreStatements.h"
#include "support/FileDescriptor.h"
#include "support/NumberText.h"
#include "support/StowletError.h"
#include "support/Text.h"

namespace stowlet {
namespace {

constexpr int kBusyTimeoutMs = 10000;
// Waiting for another connection's lock: short, uneven naps, so that a lock
// free for a moment between two transactions is seen (SQLite's own wait naps
// up to 100 ms and can miss every such moment for the whole timeout).
constexpr int kBusyNapMinUs = 500;
constexpr int kBusyNapSpreadUs = 1500;
// The pause before a transaction that follows this connection's last one.
constexpr auto kTransactionPause = std::chrono::milliseconds(2);
// A test seam: milliseconds that each index of a library's preparation holds
// its transaction open after it is built, so that tests see a preparation as
// slow as a large library's without making one.
constexpr const char* kPreparationPauseVariable = "STOWLET_TEST_PREPARATION_PAUSE_MS";
constexpr const char* kNewerVersion =
    "This library needs a newer version of Stowlet. It was left unchanged.";

std::string_view rawColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (!text) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

// SQLite hands back stored bytes as they are; one damaged value must not fail
// the decoding of everything read with it.
std::string columnText(sqlite3_stmt* statement, int column) {
  return validUTF8(rawColumnText(statement, column));
}

// True when the library file is there but this process may not change it
// or its folder (a read-only mount, another user's library): SQLite could
// then neither write the file nor make the write-ahead log's files beside it.
bool cannotWrite(const std::filesystem::path& file) {
  if (::access(file.c_str(), F_OK) != 0) return false;
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  return ::access(file.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK) != 0;
}

// A file: URI of `file`, every byte but the unreserved ones and slashes
// escaped, so that no character of the path reads as a URI parameter.
std::string fileURI(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : std::filesystem::absolute(file).string()) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xF];
    }
  }
  return uri;
}

std::optional<std::chrono::milliseconds> preparationPause() {
  const char* text = std::getenv(kPreparationPauseVariable);
  if (!text) return std::nullopt;
  const std::optional<std::int64_t> value = parseInteger(text);
  if (!value || *value <= 0) return std::nullopt;
  return std::chrono::milliseconds(*value);
}

std::int64_t parseVersion(const std::string& text) {
  return parseInteger(text).value_or(0);
}

}  // namespace

SQLiteDatabase::SQLiteDatabase(const std::filesystem::path& file) {
  if (cannotWrite(file)) {
    openUnwritable(file);
    return;
  }
  // SQLite would create the file by the umask; an empty file is an empty
  // database, and its journal files take its mode.
  if (const FileDescriptor created(
          ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
      created) {
    ::fchmod(created.get(), 0600);
  }
  connect(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);

  // A library written by a newer build is refused before any setting touches
  // the file, so it stays byte-identical.
  const std::int64_t stored = version();
  if (stored > kSchemaVersion) throw StowletError(kNewerVersion);
  enableWriteAheadLog();
  execute("PRAGMA foreign_keys=ON");
  execute("PRAGMA synchronous=FULL");
  // migrate() reads the version again under the write lock.
  if (stored < kSchemaVersion) transaction([this] { migrate(); });
  // One look at the schema tells a library at this build's shape, which
  // nearly every opening finds: then the opening writes nothing.
  const std::set<std::string> present = presentAdditions();
  prepared_ =
      std::all_of(LibrarySchema::indexes().begin(), LibrarySchema::indexes().end(),
                  [&](const LibrarySchema::Index& index) { return present.contains(index.name); });
  addMissingIndexes(present);
  addMissingTables(present);
  if (!present.contains(kTitleKeyTableName)) addTitleKeyTable(*this);
  // Most commands only read: what this connection's own writes need is
  // installed before its first one (readyForWrites).
  writesReady_ = false;
}

SQLiteDatabase::SQLiteDatabase(const std::filesystem::path& file, ReadOnly) {
  connect(file, SQLITE_OPEN_READONLY);
}

void SQLiteDatabase::openUnwritable(const std::filesystem::path& file) {
  // Where the write-ahead log and its shared-memory file are there to read
  // (a copy of a library taken while it was open, another user's library in
  // use), a plain read-only connection reads the commits the log still
  // holds. Otherwise nothing here can change the file, and SQLite is told it
  // does not change: it then reads the library without the shared-memory
  // file it could not make beside it.
  std::error_code ignored;
  bool opened = false;
  if (std::filesystem::exists(file.string() + "-wal", ignored) &&
      std::filesystem::exists(file.string() + "-shm", ignored)) {
    try {
      connect(file, SQLITE_OPEN_READONLY);
      version();
      opened = true;
    } catch (const StowletError&) {
      db_.reset();
    }
  }
  if (!opened) connect(fileURI(file) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  const std::int64_t stored = version();
  if (stored > kSchemaVersion) throw StowletError(kNewerVersion);
  if (stored < kSchemaVersion) {
    throw StowletError(
        "This library can only be read here, and an older build wrote it: open it once where it "
        "can be written, so that it is brought up to date.");
  }
  // Settings and missing indexes are writes; reading needs neither.
  execute("PRAGMA foreign_keys=ON");
  addReadOnlyStandIns();
}

// A library an older build wrote lacks the tables of derived data, and one
// read here cannot be given them. Listings name picture_colours in their
// SQL, so an empty table of the connection's own (in its temporary schema,
// which needs no write to the file) stands in: the colour filter then keeps
// nothing, as it should for pictures no one has looked at.
void SQLiteDatabase::addReadOnlyStandIns() {
  const auto present =
      rows("SELECT count(*) FROM sqlite_schema WHERE type='table' AND name='picture_colours'");
  if (!present.empty() && present.front().front() != "0") return;
  execute(
      "CREATE TEMP TABLE picture_colours(item_id TEXT NOT NULL,position INTEGER NOT NULL,rank "
      "INTEGER NOT NULL,rgb INTEGER NOT NULL,share REAL NOT NULL,name TEXT NOT NULL,l REAL NOT "
      "NULL,a REAL NOT NULL,b REAL NOT NULL)");
}

void SQLiteDatabase::connect(const std::filesystem::path& file, int flags) {
  sqlite3* handle = nullptr;
  const int status = sqlite3_open_v2(file.c_str(), &handle, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
  db_.reset(handle);
  if (status != SQLITE_OK) throw StowletError("Could not open the library database.");
  addTitleKeyFunction(db_.get());
  sqlite3_busy_handler(db_.get(), &SQLiteDatabase::waitWhileBusy, this);
  sqlite3_commit_hook(db_.get(), &SQLiteDatabase::countCommit, this);
}

int SQLiteDatabase::countCommit(void* self) {
  ++static_cast<SQLiteDatabase*>(self)->commits_;
  return 0;  // let the commit go ahead
}

SQLiteDatabase::~SQLiteDatabase() = default;

void SQLiteDatabase::StatementDeleter::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

void SQLiteDatabase::ConnectionDeleter::operator()(sqlite3* db) const {
  sqlite3_close(db);
}

bool SQLiteDatabase::inTransaction() const {
  return sqlite3_get_autocommit(db_.get()) == 0;
}

bool SQLiteDatabase::lastFailureWasBusy() const {
  const int code = sqlite3_errcode(db_.get()) & 0xFF;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

int SQLiteDatabase::waitWhileBusy(void* self, int attempts) {
  auto& db = *static_cast<SQLiteDatabase*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (!db.waitForLocks_) return 0;
  if (attempts == 0) db.busySince_ = now;
  if (now - db.busySince_ >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
  thread_local std::minstd_rand spread(std::random_device{}());
  std::this_thread::sleep_for(
      std::chrono::microseconds(kBusyNapMinUs + static_cast<int>(spread() % kBusyNapSpreadUs)));
  return 1;
}

void SQLiteDatabase::pauseAfterLastTransaction() {
  const auto next = lastTransactionEnd_ + kTransactionPause;
  if (std::chrono::steady_clock::now() < next) std::this_thread::sleep_until(next);
}

std::int64_t SQLiteDatabase::RowView::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

int SQLiteDatabase::RowView::columns() const {
  return sqlite3_column_count(statement_);
}

// Switching a brand-new file to the write-ahead log takes a lock that the busy
// handler does not wait for, so two processes creating one library at the same
// moment retry here for as long as the busy timeout would allow.
void SQLiteDatabase::enableWriteAheadLog() {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    try {
      execute("PRAGMA journal_mode=WAL");
      return;
    } catch (const StowletError&) {
      const int code = sqlite3_errcode(db_.get()) & 0xFF;
      if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) ||
          std::chrono::steady_clock::now() >= deadline) {
        throw;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

void SQLiteDatabase::fail() {
  if ((sqlite3_errcode(db_.get()) & 0xFF) == SQLITE_READONLY) {
    throw StowletError(
        "This library can only be read here (a read-only folder, or another user's): it shows "
        "what it holds, but nothing in it can be changed.");
  }
  throw StowletError(std::string("Library database: ") + sqlite3_errmsg(db_.get()));
}

SQLiteDatabase::Statement SQLiteDatabase::prepare(std::string_view sql, const SQLParams& params) {
  sqlite3_stmt* raw = nullptr;
  const int status =
      sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement statement(raw);
  if (status != SQLITE_OK || !statement) fail();
  // A write outside a transaction (a transaction got them at its start):
  // this connection's triggers first, and the statement prepared again,
  // since one prepared before them would run without them. Never inside a
  // transaction, whose rollback would take them away again.
  if (!writesReady_ && !inTransaction() && sqlite3_stmt_readonly(statement.get()) == 0) {
    statement.reset();
    readyForWrites();
    return prepare(sql, params);
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    const int bound = params[i]
                          ? sqlite3_bind_text(statement.get(), index, params[i]->data(),
                                              static_cast<int>(params[i]->size()), SQLITE_TRANSIENT)
                          : sqlite3_bind_null(statement.get(), index);
    if (bound != SQLITE_OK) {
      statement.reset();
      fail();
    }
  }
  return statement;
}

std::int64_t SQLiteDatabase::execute(std::string_view sql, const SQLParams& params) {
  Statement statement = prepare(sql, params);
  const int status = sqlite3_step(statement.get());
  if (status != SQLITE_ROW && status != SQLITE_DONE) fail();
  return sqlite3_changes64(db_.get());
}

std::vector<std::int64_t> SQLiteDatabase::executeEach(std::string_view sql,
                                                      const std::vector<SQLParams>& paramSets) {
  std::vector<std::int64_t> results;
  results.reserve(paramSets.size());
  if (paramSets.empty()) return results;
  Statement statement = prepare(sql, {});
  // A query changes nothing, and sqlite3_changes would tell the last write's.
  const bool query = sqlite3_stmt_readonly(statement.get()) != 0;
  for (const SQLParams& params : paramSets) {
    sqlite3_reset(statement.get());
    sqlite3_clear_bindings(statement.get());
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int index = static_cast<int>(i + 1);
      const int bound =
          params[i] ? sqlite3_bind_text(statement.get(), index, params[i]->data(),
                                        static_cast<int>(params[i]->size()), SQLITE_TRANSIENT)
                    : sqlite3_bind_null(statement.get(), index);
      if (bound != SQLITE_OK) fail();
    }
    const int status = sqlite3_step(statement.get());
    if (status != SQLITE_ROW && status != SQLITE_DONE) fail();
    results.push_back(query ? (status == SQLITE_ROW ? 1 : 0) : sqlite3_changes64(db_.get()));
  }
  return results;
}

std::vector<SQLRow> SQLiteDatabase::rows(std::string_view sql, const SQLParams& params) {
  Statement statement = prepare(sql, params);
  std::vector<SQLRow> result;
  for (;;) {
    const int status = sqlite3_step(statement.get());
    if (status == SQLITE_DONE) return result;
    if (status != SQLITE_ROW) fail();
    const int columns = sqlite3_column_count(statement.get());
    SQLRow row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
      row.push_back(columnText(statement.get(), column));
    }
    result.push_back(std::move(row));
  }
}

std::string_view SQLiteDatabase::RowView::text(int column) const {
  const std::string_view text = rawColumnText(statement_, column);
  if (isValidUTF8(text)) return text;
  return *repaired_.emplace_back(std::make_unique<std::string>(validUTF8(text)));
}

void SQLiteDatabase::each(std::string_view sql, const SQLParams& params,
                          const std::function<void(const RowView&)>& row) {
  eachWhile(sql, params, [&](const RowView& view) {
    row(view);
    return true;
  });
}

void SQLiteDatabase::eachWhile(std::string_view sql, const SQLParams& params,
                               const std::function<bool(const RowView&)>& row) {
  Statement statement = prepare(sql, params);
  for (;;) {
    const int status = sqlite3_step(statement.get());
    if (status == SQLITE_DONE) return;
    if (status != SQLITE_ROW) fail();
    if (!row(RowView(statement.get()))) return;
  }
}

fts5_api* SQLiteDatabase::fullTextAPI() {
  // The documented handshake: the fts5() function writes the extension's
  // pointer into a bound pointer of this type.
  fts5_api* api = nullptr;
  Statement statement = prepare("SELECT fts5(?1)", {});
  if (sqlite3_bind_pointer(statement.get(), 1, &api, "fts5_api_ptr", nullptr) != SQLITE_OK) fail();
  if (sqlite3_step(statement.get()) != SQLITE_ROW) fail();
  if (api == nullptr) throw StowletError("The database has no full-text search.");
  return api;
}

std::vector<Revision> SQLiteDatabase::revisions(std::string_view sql, const SQLParams& params) {
  Statement statement = prepare(sql, params);
  std::vector<Revision> result;
  for (;;) {
    const int status = sqlite3_step(statement.get());
    if (status == SQLITE_DONE) return result;
    if (status != SQLITE_ROW) fail();
    result.push_back({columnText(statement.get(), 0), sqlite3_column_int64(statement.get(), 1)});
  }
}

void SQLiteDatabase::rollback() noexcept {
  try {
    execute("ROLLBACK");
  } catch (...) {
    // The transaction's own failure is the one worth reporting.
  }
}

std::int64_t SQLiteDatabase::version() {
  const auto result = rows("PRAGMA user_version");
  if (result.empty() || result.front().empty()) return 0;
  return parseVersion(result.front().front());
}

// Runs inside the opening transaction, so the version is read again under the
// write lock: another process may have migrated (or raised) it meanwhile.
void SQLiteDatabase::migrate() {
  const std::int64_t current = version();
  if (current > kSchemaVersion) throw StowletError(kNewerVersion);
  for (const auto& step : LibrarySchema::steps()) {
    if (current >= step.version) continue;
    for (const std::string& statement : step.statements) execute(statement);
  }
  // A new library is empty: its opening indexes cost nothing, and it never
  // goes without them.
  if (current == 0) {
    for (const LibrarySchema::Index& index : LibrarySchema::indexes()) execute(index.statement);
  }
}

std::set<std::string> SQLiteDatabase::presentAdditions() {
  std::vector<std::string_view> wanted;
  for (const LibrarySchema::Index& index : LibrarySchema::indexes()) wanted.push_back(index.name);
  wanted.push_back(LibrarySchema::searchRowIndex().name);
  for (const LibrarySchema::Index& table : LibrarySchema::additiveTables()) {
    wanted.push_back(table.name);
  }
  wanted.push_back(kTitleKeyTableName);
  std::string names;
  SQLParams params;
  for (const std::string_view name : wanted) {
    names += names.empty() ? "?" : ",?";
    params.emplace_back(std::string(name));
  }
  std::set<std::string> present;
  for (SQLRow& row : rows("SELECT name FROM sqlite_schema WHERE name IN (" + names + ")", params)) {
    present.insert(std::move(row.front()));
  }
  return present;
}

std::set<std::string> SQLiteDatabase::presentIndexes() {
  std::string names;
  SQLParams params;
  for (const LibrarySchema::Index& index : LibrarySchema::indexes()) {
    names += names.empty() ? "?" : ",?";
    params.emplace_back(index.name);
  }
  names += ",?";
  params.emplace_back(LibrarySchema::searchRowIndex().name);
  std::set<std::string> present;
  for (SQLRow& row :
       rows("SELECT name FROM sqlite_schema WHERE type='index' AND name IN (" + names + ")",
            params)) {
    present.insert(std::move(row.front()));
  }
  return present;
}

bool SQLiteDatabase::prepared() {
  // Indexes are never dropped: once all are there, they stay.
  if (prepared_) return true;
  const std::set<std::string> present = presentIndexes();
  const auto& wanted = LibrarySchema::indexes();
  prepared_ = std::all_of(wanted.begin(), wanted.end(), [&](const LibrarySchema::Index& index) {
    return present.contains(index.name);
  });
  return prepared_;
}

std::string SQLiteDatabase::planned(std::string_view sql) {
  if (prepared()) return std::string(sql);
  // "INDEXED BY name " dropped: SQLite chooses among the indexes there are.
  std::string unhinted;
  constexpr std::string_view kHint = "INDEXED BY ";
  std::size_t from = 0;
  for (std::size_t at = sql.find(kHint); at != std::string_view::npos; at = sql.find(kHint, from)) {
    unhinted.append(sql.substr(from, at - from));
    const std::size_t nameEnd = sql.find(' ', at + kHint.size());
    from = nameEnd == std::string_view::npos ? sql.size() : nameEnd + 1;
  }
  unhinted.append(sql.substr(from));
  return unhinted;
}

// Checked first, so that opening a library that has them all writes nothing.
// On a large library made by an older build the first opening builds them,
// one per transaction: each holds the write lock only for its own build, so
// that hosts store captures between them. An opening that finds the lock
// taken (another process preparing the library, or writing) does not wait
// for it: it works with the plans of before, and a later opening goes on.
// Neither does one that meets a long wait later on: the opening never fails
// for an index.
void SQLiteDatabase::addMissingIndexes(const std::set<std::string>& present) {
  std::vector<const LibrarySchema::Index*> missing;
  for (const LibrarySchema::Index& index : LibrarySchema::indexes()) {
    if (!present.contains(index.name)) missing.push_back(&index);
  }
  const LibrarySchema::Index& searchRows = LibrarySchema::searchRowIndex();
  if (!present.contains(searchRows.name)) {
    const auto misplaced = rows(statements::kSearchRowsMisplaced);
    if (!misplaced.empty() && misplaced.front().front() == "1") missing.push_back(&searchRows);
  }
  if (missing.empty() || !LibraryPreparation::builds()) return;
  const std::size_t total = missing.size();
  std::size_t done = 0;
  for (const LibrarySchema::Index* index : missing) {
    // Only the first waits for nothing; once preparing, this opening waits
    // its turn between other writers as any write does.
    if (!transactionIfFree(done > 0, [&] {
          // Said once this opening is the one preparing.
          if (done == 0) LibraryPreparation::report(done, total);
          // IF NOT EXISTS: another process may have built it since the check.
          execute(index->statement);
          if (const auto pause = preparationPause()) std::this_thread::sleep_for(*pause);
        })) {
      return;
    }
    LibraryPreparation::report(++done, total);
  }
}

// The tables beside the items that this build keeps its own data in; empty
// when made, so they cost nothing, and checked first so that opening a
// library that has them writes nothing.
void SQLiteDatabase::addMissingTables(const std::set<std::string>& present) {
  const auto& wanted = LibrarySchema::additiveTables();
  if (std::all_of(wanted.begin(), wanted.end(), [&](const LibrarySchema::Index& table) {
        return present.contains(table.name);
      })) {
    return;
  }
  transaction([&] {
    for (const LibrarySchema::Index& table : wanted) execute(table.statement);
  });
}

void SQLiteDatabase::readyForWrites() {
  if (writesReady_) return;
  // Set first: what it installs is written through this connection too.
  writesReady_ = true;
  addTitleKeyTriggers(*this);
}

bool SQLiteDatabase::transactionIfFree(bool wait, FunctionRef<void()> body) {
  readyForWrites();
  pauseAfterLastTransaction();
  waitForLocks_ = wait;
  try {
    execute("BEGIN IMMEDIATE");
  } catch (const StowletError&) {
    waitForLocks_ = true;
    if (lastFailureWasBusy()) return false;
    throw;
  }
  waitForLocks_ = true;
  try {
    body();
    execute("COMMIT");
  } catch (...) {
    rollback();
    throw;
  }
  lastTransactionEnd_ = std::chrono::steady_clock::now();
  return true;
}

}  // namespace stowlet
