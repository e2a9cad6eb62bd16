// What a search's page asks of the full-text table before it chooses how to
// meet its matches: where the rows sit, how common the words are, and a
// matcher that tests rows with the table's own tokenizer. Works on a held
// session.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "database/LibraryStore.h"
#include "database/SearchMatcher.h"

namespace stowlet {

class SearchIndex {
 public:
  explicit SearchIndex(LibraryStore::Session& session) : session_(session) {}

  // True when every search row sits at its item's rowid, as this build
  // writes them; rows that older builds wrote may sit anywhere.
  bool rowsAtItemRowids();
  // True when the rows can be found by item id without a scan: the index on
  // their item ids is there (made where rows sat out of place).
  bool rowsFoundByItemID();
  // True when at least `bound` search rows match the FTS5 `expression`;
  // counts no further than `bound`.
  bool matchesAtLeast(const std::string& expression, std::size_t bound);
  // A matcher of the search's words (searchTerms); nullopt when only the
  // table itself can say what matches.
  std::optional<SearchMatcher> matcher(const std::vector<std::string>& terms);

  // Moves up to `limit` search rows that older builds left elsewhere than
  // their items' rowids home, in one short transaction: a library heals a
  // batch at a time while others keep using it, and once none is left,
  // searches and edits of those items take the quick paths. The number of
  // rows handled; 0 when every row is in place.
  std::size_t placeMisplacedRows(std::size_t limit);

 private:
  LibraryStore::Session& session_;
};

}  // namespace stowlet
