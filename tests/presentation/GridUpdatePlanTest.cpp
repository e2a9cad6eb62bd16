/*
 * Checks plans that turn one list of ids into another by deleting and inserting positions.
 * Deletions are positions in the old list and insertions positions in the new one, so each vector
 * has to be read against its own list. The first two tests go through GridUpdatePlan::make, which
 * yields no plan when a replaced block is too long; the last builds plans directly.
 */
#include "presentation/GridUpdatePlan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace stowlet {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of GridUpdatePlan; inside the unnamed namespace below it would no longer be found.
void PrintTo(const GridUpdatePlan& plan, std::ostream* out) {
  *out << "deletions " << testing::PrintToString(plan.deletions()) << ", insertions "
       << testing::PrintToString(plan.insertions());
}

namespace {

using Ids = std::vector<std::string>;

Ids numbered(int from, int count) {
  Ids ids;
  for (int i = 0; i < count; ++i) ids.push_back("id" + std::to_string(from + i));
  return ids;
}

Ids joined(std::initializer_list<Ids> parts) {
  Ids all;
  for (const Ids& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<int> range(int from, int count) {
  std::vector<int> positions;
  for (int i = 0; i < count; ++i) positions.push_back(from + i);
  return positions;
}

TEST(GridUpdatePlan, PlansFromTwoLists) {
  struct Case {
    const char* name;
    Ids oldIds;
    Ids newIds;
    std::vector<int> deletions;
    std::vector<int> insertions;
  };
  // In "replaced middle" the equal ends a and z drop out, x and y leave old positions 1 and 2, and
  // p arrives at new position 1. When both middles hold ids, ids found in both are replaced too:
  // "moved id" deletes b and c and inserts c and b.
  const std::vector<Case> cases = {
      {"identical", {"a", "b", "c"}, {"a", "b", "c"}, {}, {}},
      {"both empty", {}, {}, {}, {}},
      {"one removed", {"a", "b", "c"}, {"a", "c"}, {1}, {}},
      {"one inserted", {"a", "c"}, {"a", "b", "c"}, {}, {1}},
      {"all removed", {"a", "b"}, {}, {0, 1}, {}},
      {"all inserted", {}, {"a", "b"}, {}, {0, 1}},
      {"scattered removals", {"a", "b", "c", "d", "e", "f"}, {"a", "c", "f"}, {1, 3, 4}, {}},
      {"scattered insertions", {"b", "d"}, {"a", "b", "c", "d", "e"}, {}, {0, 2, 4}},
      {"reversed", {"a", "b", "c"}, {"c", "b", "a"}, {0, 1, 2}, {0, 1, 2}},
      {"replaced middle", {"a", "x", "y", "z"}, {"a", "p", "z"}, {1, 2}, {1}},
      {"moved id", {"a", "b", "c", "d"}, {"a", "c", "b", "d"}, {1, 2}, {1, 2}},
      // The suffix never overlaps the prefix: "a a" to "a" is one removal.
      {"repeated ids", {"a", "a"}, {"a"}, {1}, {}},
      {"repeated ids inserted", {"a"}, {"a", "a", "a"}, {}, {1, 2}},
      // Greedy matching takes the first equal id.
      {"greedy", {"x", "a", "y", "a", "z"}, {"a"}, {0, 2, 3, 4}, {}},
      {"greedy insertion", {"a"}, {"x", "a", "y", "a", "z"}, {}, {0, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = GridUpdatePlan::make(c.oldIds, c.newIds);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(*plan, GridUpdatePlan(c.deletions, c.insertions));
    EXPECT_EQ(plan->isEmpty(), c.deletions.empty() && c.insertions.empty());
  }
}

TEST(GridUpdatePlan, ReplacedBlocksUpToTheLimit) {
  EXPECT_EQ(GridUpdatePlan::limit, 400u);
  const Ids head = {"head"};
  const Ids tail = {"tail"};
  struct Case {
    int oldMiddle;
    int newMiddle;
    bool planned;
  };
  // Each side of the replaced middle is held to 400 by itself, not their sum: 400 for 400 is
  // planned, yet 401 for 1 is not.
  const Case cases[] = {
      {400, 400, true}, {401, 1, false}, {1, 401, false}, {400, 1, true}, {401, 401, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.oldMiddle << " -> " << c.newMiddle);
    const Ids oldIds = joined({head, numbered(0, c.oldMiddle), tail});
    // Starting at 10000 keeps the new middle from sharing an id with the old one, whose numbers
    // stop at 400, so nothing but head and tail matches.
    const Ids newIds = joined({head, numbered(10000, c.newMiddle), tail});
    const auto plan = GridUpdatePlan::make(oldIds, newIds);
    ASSERT_EQ(plan.has_value(), c.planned);
    if (plan) {
      EXPECT_EQ(plan->deletions(), range(1, c.oldMiddle));
      EXPECT_EQ(plan->insertions(), range(1, c.newMiddle));
    }
  }
  // Pure removals and insertions have no limit.
  const Ids many = numbered(0, 1000);
  const Ids evens = [&] {
    Ids ids;
    for (std::size_t i = 0; i < many.size(); i += 2) ids.push_back(many[i]);
    return ids;
  }();
  // Keeping every second of 1000 ids deletes the odd positions 1 to 999, 500 in all: past 400, but
  // with no insertions beside them.
  const auto removed = GridUpdatePlan::make(many, evens);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->deletions().size(), 500u);
  EXPECT_EQ(removed->deletions().front(), 1);
  EXPECT_EQ(removed->deletions().back(), 999);
  const auto inserted = GridUpdatePlan::make({}, many);
  ASSERT_TRUE(inserted.has_value());
  EXPECT_EQ(inserted->insertions(), range(0, 1000));
}

TEST(GridUpdatePlan, ExplicitPlans) {
  const GridUpdatePlan empty({}, {});
  EXPECT_TRUE(empty.isEmpty());
  const GridUpdatePlan plan({1, 2}, {0});
  EXPECT_FALSE(plan.isEmpty());
  EXPECT_EQ(plan.deletions(), (std::vector<int>{1, 2}));
  EXPECT_EQ(plan.insertions(), (std::vector<int>{0}));
  EXPECT_NE(plan, GridUpdatePlan({1, 2}, {}));
}

}  // namespace
}  // namespace stowlet
