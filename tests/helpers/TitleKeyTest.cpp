// The title order's key: accents and case aside, as in a dictionary.
#include "support/TitleKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace stowlet;

TEST(TitleKeyTest, AccentsAndCaseFoldAwayAndTheFoldIsStable) {
  struct Case {
    const char* title;
    const char* key;
  };
  const Case cases[] = {
      {"", ""},
      {"x.com", "x.com"},
      {"Zebra Crossings", "zebra crossings"},
      {"Évora in winter", "evora in winter"},
      {"ÉVORA", "evora"},
      {"E\xcc\x81vora", "evora"},    // E and a combining acute accent, as some pages spell it
      {"Ærøskøbing", "ærøskøbing"},  // letters of their own, not accented ones
      {"Straße", "strasse"},
      {"Čokolada, ŽIVOT", "cokolada, zivot"},
      {"Ångström 10", "angstrom 10"},
      {"Ελληνικά", "ελληνικα"},
      {"東京", "東京"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(titleKey(c.title), c.key);
    EXPECT_EQ(titleKey(titleKey(c.title)), titleKey(c.title));
  }
}

TEST(TitleKeyTest, KeysPutTitlesInTheOrderOfADictionary) {
  std::vector<std::string> titles = {"x.com",  "Zebra", "Évora", "apple",
                                     "Eclair", "évier", "Ärger", "banana"};
  std::sort(titles.begin(), titles.end(),
            [](const std::string& a, const std::string& b) { return titleKey(a) < titleKey(b); });
  EXPECT_EQ(titles, (std::vector<std::string>{"apple", "Ärger", "banana", "Eclair", "évier",
                                              "Évora", "x.com", "Zebra"}));
}
