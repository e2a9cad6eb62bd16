// The board's page places and selects cards with its own JavaScript
// (board/web/masonry.js and selection.js), because only the browser knows
// the viewport and the cards' rendered heights; the library keeps the same
// rules as MasonryGeometry and ItemSelection. This test runs both on one
// table of cases, the page's through Node (board-rules.mjs beside this file),
// and fails on any answer where they differ.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "presentation/ItemSelection.h"
#include "presentation/MasonryGeometry.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace stowlet {
namespace {

const fs::path kRulesScript =
    fs::path(STOWLET_SOURCE_DIR) / "tests" / "presentation" / "board-rules.mjs";

constexpr double kInfinity = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// JSON has no non-finite numbers: both sides write them as text.
json written(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  return value;
}

double read(const json& value) {
  if (value.is_string()) return std::strtod(value.get<std::string>().c_str(), nullptr);
  return value.get<double>();
}

// Equal, or both not a number.
bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Whether the page's rules threw on a case instead of answering it.
bool threw(const json& answer) {
  if (!answer.is_object() || !answer.contains("error")) return false;
  ADD_FAILURE() << "the page's rules threw " << answer["error"].get<std::string>();
  return true;
}

struct MasonryCase {
  double viewport, target, inset, gap;
  std::vector<double> heights;
};

struct Click {
  std::string id;
  bool shift = false;
  bool ctrl = false;
};

struct SelectionCase {
  std::vector<std::string> ids;
  std::set<std::string> selected;
  std::optional<std::string> anchor;
  std::vector<Click> clicks;
};

std::vector<MasonryCase> masonryCases() {
  const std::vector<double> few = {100, 50, 70};
  std::vector<MasonryCase> cases = {
      {1000, 240, 16, 12, few},                       // three columns of (968 - 24) / 3
      {1028, 240, 16, 12, {10, 10, 10, 10, 10, 10}},  // exactly four at the target width
      {1027, 240, 16, 12, {10, 20, 30, 40}},          // 3.996 columns
      {500, 240, 16, 12, few},                        // 1.9 columns: one
      {200, 240, 16, 12, few},                        // narrower than one column
      {20, 240, 16, 12, few},                         // nothing left: width 1
      {0, 240, 16, 12, few},
      {-50, 240, 16, 12, few},
      {100, 0, 0, 0, {5, 5, 5}},  // a target below 1 counts as 1
      {100, 30, 0, 0, {1, 2, 3, 4, 5, 6, 7}},
      {1000, 240, 16, 12, {}},
      {1000, 240, 16, 12, {0, -20, 0.25, 1, 1e6}},                // heights below 1 are placed as 1
      {1000, 240, 16, 12, {80, 80, 80, 80, 80, 80, 40, 40, 40}},  // ties go left
      {1359.5, 240, 16, 12, {333.25, 120.125, 98.5, 410.75, 77, 250.5, 64.0625}},
      {1000, 240, 0, 0, few},
      {1000, 240, 16, -5, {1, 1, 1, 1, 30, 2}},  // a negative gap stacks cards upwards
      {1000, 100, 16, -99.5, {10, 20, 30}},      // many narrow columns
      {1000, 240, 16, -240, few},                // the gap cancels the target
      {1000, 300, 16, -240, few},
      {1e12, 1, 0, 0, few},  // more columns than an int holds
      // Lengths that are not finite.
      {kInfinity, 240, 16, 12, few},
      {-kInfinity, 240, 16, 12, few},
      {kNaN, 240, 16, 12, few},
      {1000, kInfinity, 16, 12, few},
      {1000, kNaN, 16, 12, few},
      {1000, 240, kNaN, 12, few},
      {1000, 240, kInfinity, 12, few},
      {1000, 240, 16, kInfinity, few},
      {1000, 240, 16, kNaN, few},
      {1000, 240, 16, 12, {kNaN, 10, kInfinity, 20, -kInfinity, 30}},
  };
  // Boards of many cards at varied widths and gutters; some with heights
  // from a short list so that columns often end level.
  std::mt19937 random(20270102);
  for (int index = 0; index < 40; ++index) {
    MasonryCase each{std::uniform_real_distribution<double>(150, 3000)(random),
                     std::uniform_real_distribution<double>(120, 400)(random),
                     static_cast<double>(std::uniform_int_distribution<int>(0, 24)(random)),
                     static_cast<double>(std::uniform_int_distribution<int>(0, 24)(random)),
                     {}};
    if (index % 4 == 0) each.viewport = std::round(each.viewport);
    const int count = std::uniform_int_distribution<int>(50, 600)(random);
    for (int card = 0; card < count; ++card) {
      each.heights.push_back(index % 3 == 0
                                 ? 60.0 * std::uniform_int_distribution<int>(1, 4)(random)
                                 : std::uniform_real_distribution<double>(0, 900)(random));
    }
    cases.push_back(std::move(each));
  }
  return cases;
}

std::vector<SelectionCase> selectionCases() {
  const std::vector<std::string> ids = {"A", "B", "C", "D", "E", "F", "G", "H"};
  auto plain = [](std::string id) { return Click{std::move(id), false, false}; };
  auto shift = [](std::string id) { return Click{std::move(id), true, false}; };
  auto ctrl = [](std::string id) { return Click{std::move(id), false, true}; };
  auto both = [](std::string id) { return Click{std::move(id), true, true}; };
  std::vector<SelectionCase> cases = {
      {ids, {}, std::nullopt, {plain("C")}},
      {ids, {"A", "B"}, "A", {plain("C")}},
      {ids, {"A", "C"}, "A", {ctrl("C"), ctrl("C"), ctrl("H")}},  // toggles
      {ids, {}, "B", {shift("D")}},                               // anchor two earlier: three
      {ids, {}, "F", {shift("C")}},                               // anchor after the card
      {ids, {"H"}, "B", {both("D")}},                             // the range added
      {ids, {"H"}, "D", {shift("D")}},                            // anchor on the card
      {ids, {"E"}, std::nullopt, {shift("C"), both("D")}},        // no anchor
      {
          ids,
          {"E"},
          "Z",
          {shift("C")},
      },  // anchor not listed
      {ids, {"E"}, "Z", {both("C")}},
      {ids, {"B", "X", "Y"}, "B", {plain("Q")}},  // unlisted card: the listed part stays
      {ids, {"B", "X", "Y"}, "B", {ctrl("D")}},   // unlisted selections drop out
      {{}, {"A"}, "A", {plain("A"), shift("A")}},
      {{"A", "B", "A", "C", "B", "D"},
       {},
       "B",
       {shift("C"), shift("A"), both("D")}},  // first places
      // A person's clicks in a row: the anchor follows clicks without Shift.
      {ids,
       {},
       std::nullopt,
       {plain("B"), shift("E"), shift("A"), ctrl("G"), shift("H"), both("B"), ctrl("C"), plain("F"),
        shift("F"), ctrl("F"), shift("A")}},
  };
  // Long runs of clicks with every mix of modifiers, now and then on a card
  // no longer listed.
  std::mt19937 random(1905);
  std::vector<std::string> many;
  for (int index = 0; index < 40; ++index) many.push_back("ITEM-" + std::to_string(index));
  for (int run = 0; run < 30; ++run) {
    SelectionCase each{many, {}, std::nullopt, {}};
    if (run % 2 == 1) each.selected = {"ITEM-3", "ITEM-77", "ITEM-12"};
    if (run % 3 == 1) each.anchor = "ITEM-20";
    for (int step = 0; step < 40; ++step) {
      const int which = std::uniform_int_distribution<int>(0, 43)(random);
      const int modifiers = std::uniform_int_distribution<int>(0, 3)(random);
      each.clicks.push_back(
          {"ITEM-" + std::to_string(which), (modifiers & 1) != 0, (modifiers & 2) != 0});
    }
    cases.push_back(std::move(each));
  }
  return cases;
}

json casesJSON(const std::vector<MasonryCase>& masonry,
               const std::vector<SelectionCase>& selection) {
  json out = {{"masonry", json::array()}, {"selection", json::array()}};
  for (const MasonryCase& each : masonry) {
    json heights = json::array();
    for (double height : each.heights) heights.push_back(written(height));
    out["masonry"].push_back({{"viewport", written(each.viewport)},
                              {"target", written(each.target)},
                              {"inset", written(each.inset)},
                              {"gap", written(each.gap)},
                              {"heights", heights}});
  }
  for (const SelectionCase& each : selection) {
    json clicks = json::array();
    for (const Click& click : each.clicks) {
      clicks.push_back({{"id", click.id}, {"shift", click.shift}, {"ctrl", click.ctrl}});
    }
    out["selection"].push_back({{"ids", each.ids},
                                {"selected", each.selected},
                                {"anchor", each.anchor ? json(*each.anchor) : json(nullptr)},
                                {"clicks", clicks}});
  }
  return out;
}

class BoardRulesAgreement : public testing::Test {
 protected:
  void SetUp() override {
    masonry_ = masonryCases();
    selection_ = selectionCases();
    const fs::path cases = dir_ / "cases.json";
    test::writeFile(cases, casesJSON(masonry_, selection_).dump());
    const std::string output =
        test::runCommand("node '" + kRulesScript.string() + "' '" + cases.string() + "'");
    page_ = json::parse(output);
  }

  test::TempDir dir_;
  std::vector<MasonryCase> masonry_;
  std::vector<SelectionCase> selection_;
  json page_;
};

TEST_F(BoardRulesAgreement, MasonryPlacesEveryCardWhereThePageDoes) {
  ASSERT_EQ(page_["masonry"].size(), masonry_.size());
  for (std::size_t index = 0; index < masonry_.size(); ++index) {
    const MasonryCase& each = masonry_[index];
    SCOPED_TRACE(testing::Message()
                 << "case " << index << ": viewport " << each.viewport << ", target " << each.target
                 << ", inset " << each.inset << ", gap " << each.gap << ", " << each.heights.size()
                 << " cards");
    const json& page = page_["masonry"][index];
    if (threw(page)) continue;
    const MasonryGeometry geometry(each.viewport, each.target, each.inset, each.gap);
    EXPECT_EQ(page["columnCount"].get<double>(), geometry.columnCount());
    EXPECT_PRED2(same, read(page["columnWidth"]), geometry.columnWidth());
    const std::vector<Rect> frames = geometry.frames(each.heights);
    ASSERT_EQ(page["frames"].size(), frames.size());
    for (std::size_t card = 0; card < frames.size(); ++card) {
      const json& frame = page["frames"][card];
      const Rect& rect = frames[card];
      const bool agree = same(read(frame[0]), rect.x) && same(read(frame[1]), rect.y) &&
                         same(read(frame[2]), rect.width) && same(read(frame[3]), rect.height);
      EXPECT_TRUE(agree) << "card " << card << " of height " << each.heights[card]
                         << ": the page's frame " << frame.dump() << ", the library's (" << rect.x
                         << ", " << rect.y << ", " << rect.width << ", " << rect.height << ")";
      if (!agree) break;  // one card is enough to show a case apart
    }
  }
}

TEST_F(BoardRulesAgreement, ClicksSelectWhatThePageSelects) {
  ASSERT_EQ(page_["selection"].size(), selection_.size());
  for (std::size_t index = 0; index < selection_.size(); ++index) {
    const SelectionCase& each = selection_[index];
    SCOPED_TRACE(testing::Message() << "case " << index << " of " << each.ids.size() << " ids");
    const json& page = page_["selection"][index];
    if (threw(page)) continue;
    ASSERT_EQ(page.size(), each.clicks.size());
    std::set<std::string> selected = each.selected;
    std::optional<std::string> anchor = each.anchor;
    for (std::size_t step = 0; step < each.clicks.size(); ++step) {
      const Click& click = each.clicks[step];
      selected =
          ItemSelection::clicking(click.id, each.ids, selected, anchor, click.shift, click.ctrl);
      if (!click.shift) anchor = click.id;
      const auto shown = page[step].get<std::vector<std::string>>();
      EXPECT_EQ(shown, std::vector<std::string>(selected.begin(), selected.end()))
          << "click " << step << " on " << click.id << (click.shift ? " with Shift" : "")
          << (click.ctrl ? " with Ctrl" : "");
    }
  }
}

}  // namespace
}  // namespace stowlet
