// The full-text index's own tokenizer (FTS5 unicode61, diacritics removed),
// for code that must split and fold text exactly as item_search does without
// asking the index: SearchMatcher tests rows with it, and an export writes a
// word index that a page searches offline. Holds its own in-memory
// connection, so it needs no library. One thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace stowlet {

class SQLiteDatabase;

class SearchTokenizer {
 public:
  enum class Use { document, query };

  // Throws StowletError when SQLite's full-text search is unavailable.
  // Without a connection, one of its own in memory.
  SearchTokenizer();
  explicit SearchTokenizer(SQLiteDatabase& db);
  ~SearchTokenizer();
  SearchTokenizer(const SearchTokenizer&) = delete;
  SearchTokenizer& operator=(const SearchTokenizer&) = delete;

  // Replaces `tokens` with the folded tokens of `text`, in order. A query's
  // tokens are those of a prefix phrase, as MATCH reads them.
  void tokenize(std::string_view text, Use use, std::vector<std::string>& tokens);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace stowlet
