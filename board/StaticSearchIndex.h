// The word index of a static board: every word of every item's search text,
// split and folded by the library's own tokenizer, with the items that hold
// it. Written in parts of whole words in word order, so that the page loads
// only the parts a prefix can lie in. Items are numbers, their places in the
// export's newest-first order. One thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/SearchTokenizer.h"

namespace stowlet {

class StaticSearchIndex {
 public:
  struct Part {
    std::string firstWord;
    std::string script;  // the part's data file
  };

  // `kind` names the index's parts to the page ("search", "extra").
  explicit StaticSearchIndex(std::string kind) : kind_(std::move(kind)) {}

  // Adds the words of `text` for item `number`; numbers come in ascending
  // order, an item's texts one after another.
  void add(std::uint32_t number, std::string_view text);

  // The index in parts of about `partBytes` bytes each, in word order. Each
  // part's script calls stowletSite.part(kind, index, {words, postings}),
  // postings being the item numbers of each word as base-36 differences
  // joined by ",".
  std::vector<Part> parts(std::size_t partBytes) const;

 private:
  std::string kind_;
  SearchTokenizer tokenizer_;
  std::vector<std::string> tokens_;
  std::unordered_map<std::string, std::vector<std::uint32_t>> postings_;
};

}  // namespace stowlet
