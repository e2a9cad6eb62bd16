/*
 * Turns search terms into token lists once, then tests any number of texts against them in memory.
 * The factory borrows the connection's full-text API to create a tokenizer, splits each term into
 * a phrase and hands both to the matcher. Each test splits its text with that same tokenizer into
 * a shared buffer and looks for every phrase there, in any order between phrases.
 */
#include "database/SearchMatcher.h"

#include <sqlite3.h>

#include <algorithm>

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

}  // namespace

struct SearchMatcher::Tokenizer {
  fts5_tokenizer methods{};
  Fts5Tokenizer* instance = nullptr;

  // Owns `instance`, so a copy would delete it twice.
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;
  explicit Tokenizer(SQLiteDatabase& db) {
    fts5_api* api = db.fullTextAPI();
    void* context = nullptr;
    if (api->xFindTokenizer(api, kTokenizer, &context, &methods) != SQLITE_OK) {
      throw StowletError("The database's full-text search has no unicode61 tokenizer.");
    }
    // xCreate takes a pointer to non-const elements, so the constant list is copied into a local
    // array.
    const char* arguments[std::size(kTokenizerArguments)];
    std::copy(std::begin(kTokenizerArguments), std::end(kTokenizerArguments), arguments);
    if (methods.xCreate(context, arguments, static_cast<int>(std::size(arguments)), &instance) !=
        SQLITE_OK) {
      throw StowletError("The database's full-text tokenizer could not be made.");
    }
  }
  ~Tokenizer() {
    if (instance) methods.xDelete(instance);
  }

  // Replaces `tokens` with the tokens of `text`, folded as the index folds them.
  void tokenize(std::string_view text, int flags, std::vector<std::string>& tokens) {
    tokens.clear();
    struct Sink {
      std::vector<std::string>* tokens;
      static int add(void* self, int, const char* token, int length, int, int) {
        // Cut to the index's limit so that both sides compare alike: a 40000-byte token keeps its
        // first 32768 bytes.
        const auto size = std::min(static_cast<std::size_t>(length), kLongestToken);
        static_cast<Sink*>(self)->tokens->emplace_back(token, size);
        return SQLITE_OK;
      }
    } sink{&tokens};
    if (methods.xTokenize(instance, &sink, flags, text.data(), static_cast<int>(text.size()),
                          &Sink::add) != SQLITE_OK) {
      throw StowletError("The database's full-text tokenizer failed.");
    }
  }
};

std::optional<SearchMatcher> SearchMatcher::make(SQLiteDatabase& db,
                                                 const std::vector<std::string>& terms) {
  auto tokenizer = std::make_unique<Tokenizer>(db);
  std::vector<std::vector<std::string>> phrases;
  for (const std::string& term : terms) {
    std::vector<std::string> tokens;
    tokenizer->tokenize(term, FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX, tokens);
    // One term without tokens, such as "--", gives up the whole matcher; `matches` also relies on
    // no phrase being empty.
    if (tokens.empty()) return std::nullopt;
    phrases.push_back(std::move(tokens));
  }
  // With no phrases, all_of would accept every text.
  if (phrases.empty()) return std::nullopt;
  return SearchMatcher(std::move(tokenizer), std::move(phrases));
}

SearchMatcher::SearchMatcher(std::unique_ptr<Tokenizer> tokenizer,
                             std::vector<std::vector<std::string>> phrases)
    : tokenizer_(std::move(tokenizer)), phrases_(std::move(phrases)) {}

// Defaulted here because unique_ptr can delete a Tokenizer only where its type is complete.
SearchMatcher::~SearchMatcher() = default;
SearchMatcher::SearchMatcher(SearchMatcher&&) noexcept = default;
SearchMatcher& SearchMatcher::operator=(SearchMatcher&&) noexcept = default;

// Overwrites `tokens_` although const, so calls on one matcher must not overlap.
bool SearchMatcher::matches(std::string_view text) const {
  tokenizer_->tokenize(text, FTS5_TOKENIZE_DOCUMENT, tokens_);
  const auto phraseAt = [&](const std::vector<std::string>& phrase, std::size_t start) {
    // Cannot wrap below zero, since `make` lets no empty phrase through.
    const std::size_t last = phrase.size() - 1;
    for (std::size_t i = 0; i < last; ++i) {
      if (tokens_[start + i] != phrase[i]) return false;
    }
    return tokens_[start + last].starts_with(phrase[last]);
  };
  return std::all_of(phrases_.begin(), phrases_.end(), [&](const std::vector<std::string>& phrase) {
    // Adding on the left avoids an unsigned underflow when the text has fewer tokens than the
    // phrase. For phrase {new, yo} and text {a, new, york}, start 0 fails on "a" and start 1
    // matches, "york" beginning with "yo".
    for (std::size_t start = 0; start + phrase.size() <= tokens_.size(); ++start) {
      if (phraseAt(phrase, start)) return true;
    }
    return false;
  });
}

}  // namespace stowlet
