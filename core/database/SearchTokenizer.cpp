/*
 * Splits text into tokens by calling SQLite's FTS5 unicode61 tokenizer directly, without a table
 * or a MATCH query. Either constructor gets the FTS5 API of a connection, has createTokenizer look
 * up the methods and make one instance, and keeps both in State. Each tokenize call then runs that
 * instance, whose callback appends the tokens to the caller's vector.
 */
#include "database/SearchTokenizer.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>

#include "database/SQLiteDatabase.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

// item_search's tokenizer and its arguments (LibrarySchema).
constexpr const char* kTokenizer = "unicode61";
constexpr const char* kTokenizerArguments[] = {"remove_diacritics", "2"};
// The index keeps at most this many bytes of a token, of a query's as of a
// text's.
constexpr std::size_t kLongestToken = 32768;

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// FTS5 hands out its API through a bound pointer: stepping the statement writes the address into
// `api`. Null when the SQL function fts5 is missing, since prepare then fails, or when the step
// leaves `api` unset.
fts5_api* fullTextAPI(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &raw, nullptr) != SQLITE_OK) return nullptr;
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  sqlite3_bind_pointer(raw, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(raw);
  return api;
}

}  // namespace

struct SearchTokenizer::State {
  // The tokenizer belongs to this connection's FTS5 module, so it lives as
  // long as the instance (members are destroyed in reverse order).
  std::unique_ptr<sqlite3, ConnectionCloser> connection;
  fts5_tokenizer methods{};
  Fts5Tokenizer* instance = nullptr;

  // The body runs before the members are destroyed, so the instance goes while an owned connection
  // is still open. With a caller's database `connection` stays null, and that database must
  // outlive this object. After a failed construction `instance` is null and `methods` may be
  // empty, hence the test.
  ~State() {
    if (instance) methods.xDelete(instance);
  }
};

// Makes the tokenizer of item_search from the connection's FTS5 module.
static void createTokenizer(fts5_api* api, fts5_tokenizer& methods, Fts5Tokenizer*& instance) {
  void* context = nullptr;
  if (api->xFindTokenizer(api, kTokenizer, &context, &methods) != SQLITE_OK) {
    throw StowletError("The database's full-text search has no unicode61 tokenizer.");
  }
  const char* arguments[std::size(kTokenizerArguments)];
  std::copy(std::begin(kTokenizerArguments), std::end(kTokenizerArguments), arguments);
  if (methods.xCreate(context, arguments, static_cast<int>(std::size(arguments)), &instance) !=
      SQLITE_OK) {
    throw StowletError("The database's full-text tokenizer could not be made.");
  }
}

SearchTokenizer::SearchTokenizer() : state_(std::make_unique<State>()) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
  // Owned before `opened` is checked, because a failed open can still return a handle that must be
  // closed.
  state_->connection.reset(raw);
  fts5_api* api = opened == SQLITE_OK ? fullTextAPI(raw) : nullptr;
  if (api == nullptr) throw StowletError("This SQLite has no full-text search.");
  createTokenizer(api, state_->methods, state_->instance);
}

SearchTokenizer::SearchTokenizer(SQLiteDatabase& db) : state_(std::make_unique<State>()) {
  createTokenizer(db.fullTextAPI(), state_->methods, state_->instance);
}

SearchTokenizer::~SearchTokenizer() = default;

void SearchTokenizer::tokenize(std::string_view text, Use use, std::vector<std::string>& tokens) {
  tokens.clear();
  struct Sink {
    std::vector<std::string>* tokens;
    // Called once per token. The token is copied by length, cut at kLongestToken: one of 40000
    // bytes is kept as its first 32768. Returning SQLITE_OK lets the tokenizer go on.
    static int add(void* self, int, const char* token, int length, int, int) {
      const auto size = std::min(static_cast<std::size_t>(length), kLongestToken);
      static_cast<Sink*>(self)->tokens->emplace_back(token, size);
      return SQLITE_OK;
    }
  } sink{&tokens};
  const int flags =
      use == Use::query ? FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX : FTS5_TOKENIZE_DOCUMENT;
  if (state_->methods.xTokenize(state_->instance, &sink, flags, text.data(),
                                static_cast<int>(text.size()), &Sink::add) != SQLITE_OK) {
    throw StowletError("The database's full-text tokenizer failed.");
  }
}

}  // namespace stowlet
