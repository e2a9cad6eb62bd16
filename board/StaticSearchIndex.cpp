/*
 * Gathers, word by word, the numbers of the items that hold it, then writes them out as JavaScript
 * calls that a page can load piece by piece. Each add fills a hash map, which has no order of its
 * own, so parts sorts the words before it cuts them into scripts. The map is only read there, and
 * the tokenizer and its token list are reused from one add to the next.
 */
#include "board/StaticSearchIndex.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace stowlet {
namespace {

// Digits come out lowest first and are then copied in reverse. The largest 32-bit value takes
// seven digits, so eight are enough; zero still gives "0".
void appendBase36(std::string& out, std::uint32_t value) {
  char digits[8];
  int length = 0;
  do {
    const std::uint32_t digit = value % 36;
    digits[length++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
    value /= 36;
  } while (value != 0);
  while (length > 0) out.push_back(digits[--length]);
}

// The first number is its own difference from zero: 3, 5, 41 becomes "3,2,10". The numbers must
// ascend, or the unsigned subtraction wraps.
std::string encodedPostings(const std::vector<std::uint32_t>& numbers) {
  std::string out;
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i) out.push_back(',');
    appendBase36(out, numbers[i] - previous);
    previous = numbers[i];
  }
  return out;
}

// Invalid UTF-8 in a word is replaced, where dump would by default throw.
std::string partScript(const std::string& kind, std::size_t index, nlohmann::json words,
                       nlohmann::json postings) {
  const nlohmann::json data = {{"words", std::move(words)}, {"postings", std::move(postings)}};
  return "stowletSite.part('" + kind + "'," + std::to_string(index) + "," +
         data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");\n";
}

}  // namespace

void StaticSearchIndex::add(std::uint32_t number, std::string_view text) {
  tokenizer_.tokenize(text, SearchTokenizer::Use::document, tokens_);
  for (std::string& token : tokens_) {
    std::vector<std::uint32_t>& items = postings_[std::move(token)];
    // Numbers arrive in order, so a repeated word of one item is the last.
    if (items.empty() || items.back() != number) items.push_back(number);
  }
}

std::vector<StaticSearchIndex::Part> StaticSearchIndex::parts(std::size_t partBytes) const {
  std::vector<const std::pair<const std::string, std::vector<std::uint32_t>>*> sorted;
  sorted.reserve(postings_.size());
  for (const auto& entry : postings_) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });

  std::vector<Part> parts;
  nlohmann::json words = nlohmann::json::array();
  nlohmann::json postings = nlohmann::json::array();
  std::string firstWord;
  std::size_t bytes = 0;
  for (const auto* entry : sorted) {
    if (words.empty()) firstWord = entry->first;
    std::string encoded = encodedPostings(entry->second);
    // The 6 stands for two quotes and a comma around each of the two strings.
    bytes += entry->first.size() + encoded.size() + 6;
    words.push_back(entry->first);
    postings.push_back(std::move(encoded));
    // Checked after the word is in, so a part may pass the limit by its last word, and no word is
    // split.
    if (bytes >= partBytes) {
      parts.push_back(
          {firstWord, partScript(kind_, parts.size(), std::move(words), std::move(postings))});
      words = nlohmann::json::array();
      postings = nlohmann::json::array();
      bytes = 0;
    }
  }
  if (!words.empty()) {
    parts.push_back(
        {firstWord, partScript(kind_, parts.size(), std::move(words), std::move(postings))});
  }
  return parts;
}

}  // namespace stowlet
