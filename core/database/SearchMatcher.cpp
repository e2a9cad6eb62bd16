/*
 * Splits the search terms into token phrases once, then tokenizes each text tested and looks for
 * every phrase as a run of neighbouring tokens. Phrases may occur in any order and may overlap.
 */
#include "database/SearchMatcher.h"

#include <algorithm>

#include "database/SearchTokenizer.h"

namespace stowlet {

struct SearchMatcher::Tokenizer : SearchTokenizer {
  using SearchTokenizer::SearchTokenizer;
};

std::optional<SearchMatcher> SearchMatcher::make(SQLiteDatabase& db,
                                                 const std::vector<std::string>& terms) {
  auto tokenizer = std::make_unique<Tokenizer>(db);
  std::vector<std::vector<std::string>> phrases;
  for (const std::string& term : terms) {
    std::vector<std::string> tokens;
    tokenizer->tokenize(term, SearchTokenizer::Use::query, tokens);
    // An empty phrase would also make size() - 1 wrap around in matches.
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

// Defaulted here, where Tokenizer is complete, as unique_ptr needs to delete it.
SearchMatcher::~SearchMatcher() = default;
SearchMatcher::SearchMatcher(SearchMatcher&&) noexcept = default;
SearchMatcher& SearchMatcher::operator=(SearchMatcher&&) noexcept = default;

bool SearchMatcher::matches(std::string_view text) const {
  tokenizer_->tokenize(text, SearchTokenizer::Use::document, tokens_);
  const auto phraseAt = [&](const std::vector<std::string>& phrase, std::size_t start) {
    const std::size_t last = phrase.size() - 1;
    for (std::size_t i = 0; i < last; ++i) {
      if (tokens_[start + i] != phrase[i]) return false;
    }
    // Phrase {new, yo} matches tokens {in, new, york} at start 1: new is equal and york starts
    // with yo.
    return tokens_[start + last].starts_with(phrase[last]);
  };
  return std::all_of(phrases_.begin(), phrases_.end(), [&](const std::vector<std::string>& phrase) {
    // Adding to start instead of subtracting sizes keeps the unsigned bound from wrapping when the
    // text has fewer tokens than the phrase.
    for (std::size_t start = 0; start + phrase.size() <= tokens_.size(); ++start) {
      if (phraseAt(phrase, start)) return true;
    }
    return false;
  });
}

}  // namespace stowlet
