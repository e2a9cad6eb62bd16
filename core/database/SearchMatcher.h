// Tests one search row's text against a search's words the way item_search's
// MATCH would, without asking the index: the words and the text are split by
// the index's own tokenizer, and the text matches when each word's tokens
// follow one another in it, the last as a word start. Cheap per row whatever
// the library's size, which a MATCH on common word starts is not: a page of
// a search walks the items in order and tests each one here.
// Lives within one session of the store; one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowlet {

class SQLiteDatabase;

class SearchMatcher {
 public:
  // nullopt when a term yields no token, where only the index can say what
  // matches.
  static std::optional<SearchMatcher> make(SQLiteDatabase& db,
                                           const std::vector<std::string>& terms);
  ~SearchMatcher();
  SearchMatcher(SearchMatcher&&) noexcept;
  SearchMatcher& operator=(SearchMatcher&&) noexcept;

  bool matches(std::string_view text) const;

 private:
  struct Tokenizer;
  SearchMatcher(std::unique_ptr<Tokenizer> tokenizer,
                std::vector<std::vector<std::string>> phrases);

  std::unique_ptr<Tokenizer> tokenizer_;
  // Per term, its tokens; the last one is matched as a prefix.
  std::vector<std::vector<std::string>> phrases_;
  // The tokens of the text being tested, reused between rows.
  mutable std::vector<std::string> tokens_;
};

}  // namespace stowlet
