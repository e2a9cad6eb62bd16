// The matcher agrees with the full-text index itself: every case is also
// asked of an FTS5 table with item_search's tokenizer on the same connection.
#include "database/SearchMatcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "database/LibraryStore.h"
#include "database/SQLiteDatabase.h"
#include "items/LibraryQuery.h"
#include "support/LibraryFixture.h"

using namespace stowlet;
using namespace stowlet::test;

namespace {

// Answers each question twice, once through SearchMatcher and once through a real FTS5 table, over
// the one connection that the session holds for the whole test.
class SearchMatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temp schema belongs to this connection, so the table stays out of the library's own file
    // and disappears with the connection.
    session.db().execute(
        "CREATE VIRTUAL TABLE temp.oracle USING fts5(content, tokenize='unicode61 "
        "remove_diacritics 2')");
  }

  // The table is emptied first and holds only this text, so the count is either 0 or 1. The search
  // must produce an expression, since the optional is dereferenced unchecked.
  bool indexMatches(const std::string& text, const std::string& search) {
    SQLiteDatabase& db = session.db();
    db.execute("DELETE FROM temp.oracle");
    db.execute("INSERT INTO temp.oracle(content) VALUES(?)", {text});
    return db.rows("SELECT count(*) FROM temp.oracle WHERE oracle MATCH ?",
                   {*searchExpression(search)})
               .front()
               .front() == "1";
  }

  // A missing matcher is recorded as a failure here, so a case that expects false cannot pass
  // merely because no matcher was made.
  bool matcherMatches(const std::string& text, const std::string& search) {
    std::optional<SearchMatcher> matcher = SearchMatcher::make(session.db(), searchTerms(search));
    EXPECT_TRUE(matcher) << search;
    return matcher && matcher->matches(text);
  }

  LibraryFixture library;
  // Declared after library, which it is initialised from; members are destroyed in reverse order,
  // so the session goes before the fixture it came from.
  LibraryStore::Session session = library.store().lock();
};

}  // namespace

TEST_F(SearchMatcherTest, AgreesWithTheIndexOnATableOfCases) {
  struct Case {
    std::string text;
    std::string search;
    bool matches;
  };
  const Case cases[] = {
      {"Harbour lights at dusk", "harbour", true},
      {"Harbour lights at dusk", "harb", true},
      {"Harbour lights at dusk", "arbour", false},         // word starts only
      {"Harbour lights at dusk", "lights harbour", true},  // every word, any order
      {"Harbour lights at dusk", "lights dawn", false},
      {"Harbour", "harbours", false},
      {"Crème brûlée", "creme brulee", true},  // diacritics go
      {"creme brulee", "CRÈME", true},
      {"ÉCOLE", "école", true},
      {"Straße", "strasse", false},  // folding is simple, not full
      {"Straße", "stra", true},
      {"ΣΟΦΟΣ", "σοφος", true},
      {"send an e-mail", "e-mail", true},  // one term, two tokens in a row
      {"send an e-mail", "e-ma", true},    // the last of them a word start
      {"mail e", "e-mail", false},
      {"e x mail", "e-mail", false},
      {"ex-mail", "e-mail", false},
      {"foo.bar_baz", "bar", true},  // underscores separate, as all punctuation
      {"foo.bar_baz", "bar_b", true},
      {"東京タワー", "東京タワー", true},
      {"東京タワー", "東京", true},
      {"café☕latte", "latte", true},
      {"50% off 2024", "2024", true},
      {"50% off 2024", "20", true},
      {"don't stop", "don", true},
      {"don't stop", "don't", true},
      {"", "anything", false},
      {"lamp", "lamp lamp", true},
      {"x", "\"quoted\"", false},
      {"a \"quoted\" word", "\"quoted\"", true},
  };
  // Both sides are held to the written answer and not just to each other, so a mistake they share
  // would still show up.
  for (const Case& c : cases) {
    EXPECT_EQ(indexMatches(c.text, c.search), c.matches) << c.text << " / " << c.search;
    EXPECT_EQ(matcherMatches(c.text, c.search), c.matches) << c.text << " / " << c.search;
  }
}

TEST_F(SearchMatcherTest, AgreesWithTheIndexOnRandomTextsAndSearches) {
  const std::vector<std::string> pieces = {"lamp", "Lampe", "lámpara", "e-mail", "mail", "é",
                                           "ÉTÉ",  "été",   "x",       "xy",     "-",    "·",
                                           "l",    "am",    "ß",       "Ω",      "ω",    "'"};
  // The fixed seed gives the same texts and searches on every run, so a failing round can be
  // repeated.
  std::mt19937 random(7);
  // Joins between 1 and `most` pieces. About one time in three no space follows, so pieces run
  // together into new words: "l" and "am" can become "lam", and "e-mail" can gain a prefix.
  auto phrase = [&](int most) {
    std::string text;
    const int count = 1 + static_cast<int>(random() % most);
    for (int i = 0; i < count; ++i) {
      text += pieces[random() % pieces.size()];
      text += random() % 3 ? " " : "";
    }
    return text;
  };
  int matched = 0;
  for (int round = 0; round < 600; ++round) {
    const std::string text = phrase(8);
    const std::string search = phrase(3);
    std::optional<SearchMatcher> matcher = SearchMatcher::make(session.db(), searchTerms(search));
    if (!matcher) continue;  // a term with no token at all: the index decides
    // Asked only once a matcher exists, so searches with a term that has no token never reach the
    // index here.
    const bool expected = indexMatches(text, search);
    matched += expected;
    EXPECT_EQ(matcher->matches(text), expected) << "'" << text << "' / '" << search << "'";
  }
  EXPECT_GT(matched, 50);  // the table is not one-sided
}

TEST_F(SearchMatcherTest, TermsWithoutTokensAreLeftToTheIndex) {
  // One term without tokens is enough to refuse the whole search, even though "lamp" could be
  // matched. An empty list is refused as well, while "!x!" passes because it still yields the
  // token x.
  EXPECT_FALSE(SearchMatcher::make(session.db(), {"lamp", "!!!"}));
  EXPECT_FALSE(SearchMatcher::make(session.db(), {}));
  EXPECT_TRUE(SearchMatcher::make(session.db(), {"lamp", "!x!"}));
}
