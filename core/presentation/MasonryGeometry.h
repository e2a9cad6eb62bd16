// The board's masonry: how many equal columns fit a viewport width, and where
// cards of given heights go in them. An immutable value; any thread may use it.
#pragma once

#include <vector>

#include "presentation/Rect.h"

namespace stowlet {

class MasonryGeometry {
 public:
  // As many columns as fit at `targetWidth` with `gap` between them inside
  // `viewportWidth` less an `inset` on each side, widened to fill it exactly.
  MasonryGeometry(double viewportWidth, double targetWidth, double inset, double gap);

  int columnCount() const { return columnCount_; }
  double columnWidth() const { return columnWidth_; }
  double inset() const { return inset_; }
  double gap() const { return gap_; }

  // One frame per card height, in the same order: each card goes to the
  // column whose next free y is smallest, the leftmost of equals.
  std::vector<Rect> frames(const std::vector<double>& heights) const;

  bool operator==(const MasonryGeometry&) const = default;

 private:
  int columnCount_;
  double columnWidth_;
  double inset_;
  double gap_;
};

}  // namespace stowlet
