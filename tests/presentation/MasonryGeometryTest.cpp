/*
 * Checks how a viewport width is divided into equal columns and how cards of given heights are
 * stacked in them. The constructor settles column count and width from viewport, target width,
 * inset and gap; frames then places the cards in the order given, using those values. The tests go
 * from the column arithmetic through unusable numbers to the placed rectangles.
 */
#include "presentation/MasonryGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace stowlet {

void PrintTo(const Rect& rect, std::ostream* out) {
  *out << "(" << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height << ")";
}

namespace {

TEST(MasonryGeometry, ColumnsFitTheViewport) {
  struct Case {
    double viewport, target, inset, gap;
    int columns;
    double columnWidth;
  };
  // n columns need n - 1 gaps, hence the gap added to both parts of the quotient: at 1028 the
  // inner width is 996, 1008 / 252 is exactly 4, and (996 - 36) / 4 gives 240.
  const Case cases[] = {
      {1000, 240, 16, 12, 3, (968.0 - 24) / 3},  // (968 + 12) / 252 = 3.88
      {1028, 240, 16, 12, 4, 240},               // exactly four at the target width
      {1027, 240, 16, 12, 3, (995.0 - 24) / 3},  // 3.996 columns
      {500, 240, 16, 12, 1, 468},                // (468 + 12) / 252 = 1.9: one column
      {200, 240, 16, 12, 1, 168},                // narrower than one column
      {20, 240, 16, 12, 1, 1},                   // nothing left: width 1
      {100, 0, 0, 0, 100, 1},                    // target below 1 counts as 1
      {100, 30, 0, 0, 3, 100.0 / 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.viewport << " " << c.target << " " << c.inset << " " << c.gap);
    const MasonryGeometry geometry(c.viewport, c.target, c.inset, c.gap);
    EXPECT_EQ(geometry.columnCount(), c.columns);
    EXPECT_DOUBLE_EQ(geometry.columnWidth(), c.columnWidth);
    EXPECT_EQ(geometry.inset(), c.inset);
    EXPECT_EQ(geometry.gap(), c.gap);
  }
}

TEST(MasonryGeometry, NonFiniteQuotientsGiveOneColumn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The last geometry has finite arguments, but its gap of -1 makes the divisor 1 + -1 zero and
  // the quotient 999 / 0 infinite.
  for (const MasonryGeometry& geometry :
       {MasonryGeometry(nan, 240, 16, 12), MasonryGeometry(1000, nan, 16, 12),
        MasonryGeometry(inf, 240, 16, 12), MasonryGeometry(1000, 1, 0, -1)}) {
    EXPECT_EQ(geometry.columnCount(), 1);
    // A NaN width would fail here too, as it compares false with any number.
    EXPECT_GE(geometry.columnWidth(), 1);
  }
  // A count beyond int is capped, and placing cards stays cheap.
  const MasonryGeometry wide(1e300, 1, 0, 0);
  EXPECT_EQ(wide.columnCount(), std::numeric_limits<int>::max());
  EXPECT_EQ(wide.frames({5, 5}).size(), 2u);
}

TEST(MasonryGeometry, FramesFillTheShortestColumn) {
  const MasonryGeometry two(16 + 100 + 12 + 100 + 16, 100, 16, 12);
  ASSERT_EQ(two.columnCount(), 2);
  ASSERT_EQ(two.columnWidth(), 100);

  EXPECT_TRUE(two.frames({}).empty());
  // The second column ends at 66 and the first at 116, so the third card goes into the second, at
  // 66 + 12 = 78.
  EXPECT_EQ(two.frames({100, 50, 70}),
            (std::vector<Rect>{{16, 16, 100, 100}, {128, 16, 100, 50}, {128, 78, 100, 70}}));
  // Equal columns go to the leftmost; a height of 0 (or less) is placed as 1.
  EXPECT_EQ(two.frames({40, 40, 0, -5, 10}), (std::vector<Rect>{{16, 16, 100, 40},
                                                                {128, 16, 100, 40},
                                                                {16, 68, 100, 1},
                                                                {128, 68, 100, 1},
                                                                {16, 81, 100, 10}}));

  const MasonryGeometry three(1000, 240, 16, 12);
  const std::vector<Rect> frames = three.frames({10, 10, 10, 5});
  const double step = three.columnWidth() + 12;
  EXPECT_EQ(frames[0].x, 16);
  EXPECT_DOUBLE_EQ(frames[1].x, 16 + step);
  EXPECT_DOUBLE_EQ(frames[2].x, 16 + 2 * step);
  // All three columns continue at 16 + 10 + 12 = 38, and the tie goes to the leftmost.
  EXPECT_EQ(frames[3], (Rect{16, 38, three.columnWidth(), 5}));
}

}  // namespace
}  // namespace stowlet
