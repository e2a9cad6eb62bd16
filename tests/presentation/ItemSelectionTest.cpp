/*
 * Checks how a click changes the set of selected ids, for plain, range and additive clicks. The
 * order of the list decides what lies in a range, while the selection and the result are sets
 * without order. Each call gets the complete starting state, and the complete returned set is
 * compared.
 */
#include "presentation/ItemSelection.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace stowlet {
namespace {

using Selection = std::set<std::string>;

TEST(ItemSelection, Clicking) {
  const std::vector<std::string> ids = {"a", "b", "c", "d", "e"};
  struct Case {
    const char* name;
    std::string clicked;
    Selection selected;
    std::optional<std::string> anchor;
    bool range;
    bool additive;
    Selection expected;
  };
  // Clicking "d" with the anchor "b" selects b, c and d; with additive set as well, the a selected
  // before stays too.
  const std::vector<Case> cases = {
      {"plain click selects only it", "c", {"a", "b"}, "a", false, false, {"c"}},
      {"additive adds", "c", {"a"}, std::nullopt, false, true, {"a", "c"}},
      {"additive removes", "a", {"a", "c"}, std::nullopt, false, true, {"c"}},
      {"range from an earlier anchor", "d", {"a"}, "b", true, false, {"b", "c", "d"}},
      {"range from a later anchor", "b", {}, "d", true, false, {"b", "c", "d"}},
      {"range on the anchor itself", "c", {"a"}, "c", true, false, {"c"}},
      {"range and additive add the range", "d", {"a"}, "b", true, true, {"a", "b", "c", "d"}},
      {"range without an anchor is a plain click", "d", {"a"}, std::nullopt, true, false, {"d"}},
      {"range without an anchor, additive toggles",
       "a",
       {"a", "b"},
       std::nullopt,
       true,
       true,
       {"b"}},
      {"range with an unlisted anchor", "d", {"a"}, "zz", true, false, {"d"}},
      {"unlisted selections dropped on a click",
       "c",
       {"gone", "a"},
       std::nullopt,
       false,
       true,
       {"a", "c"}},
      {"unlisted selections dropped from a range", "e", {"gone"}, "d", true, true, {"d", "e"}},
      {"unlisted click returns the listed selection",
       "gone",
       {"gone", "b", "x"},
       "a",
       true,
       true,
       {"b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ItemSelection::clicking(c.clicked, ids, c.selected, c.anchor, c.range, c.additive),
              c.expected);
  }
}

TEST(ItemSelection, RangesUseFirstOccurrences) {
  const std::vector<std::string> ids = {"a", "b", "c", "a", "d"};
  // The range starts at the first "a", index 0, and runs to index 4; from the second "a" at 3 it
  // would hold just a and d.
  EXPECT_EQ(ItemSelection::clicking("d", ids, {}, "a", true, false),
            (Selection{"a", "b", "c", "d"}));
  // From index 0 this is a and b; the later "a" would also bring in c.
  EXPECT_EQ(ItemSelection::clicking("b", ids, {}, "a", true, false), (Selection{"a", "b"}));
}

}  // namespace
}  // namespace stowlet
