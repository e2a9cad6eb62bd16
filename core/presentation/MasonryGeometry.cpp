#include "presentation/MasonryGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace stowlet {

MasonryGeometry::MasonryGeometry(double viewportWidth, double targetWidth, double inset, double gap)
    : inset_(inset), gap_(gap) {
  const double available = viewportWidth - 2 * inset;
  const double fitting = std::trunc((available + gap) / (std::max(targetWidth, 1.0) + gap));
  // A quotient that is not finite (non-finite lengths, or a negative gap
  // cancelling the target) means one column; a finite one beyond the range of
  // int is capped rather than converted.
  if (!std::isfinite(fitting) || fitting < 2) {
    columnCount_ = 1;
  } else if (fitting >= static_cast<double>(std::numeric_limits<int>::max())) {
    columnCount_ = std::numeric_limits<int>::max();
  } else {
    columnCount_ = static_cast<int>(fitting);
  }
  const double width = (available - (columnCount_ - 1) * gap) / columnCount_;
  columnWidth_ = width >= 1 ? width : 1;
}

std::vector<Rect> MasonryGeometry::frames(const std::vector<double>& heights) const {
  std::vector<Rect> frames;
  frames.reserve(heights.size());
  // Columns are taken left to right while they are all at `inset`, so no more
  // columns than cards are ever used.
  const std::size_t usable = std::min(static_cast<std::size_t>(columnCount_), heights.size());
  std::vector<double> nextY(usable, inset_);
  for (double height : heights) {
    const auto column =
        static_cast<std::size_t>(std::min_element(nextY.begin(), nextY.end()) - nextY.begin());
    const Rect frame{static_cast<double>(column) * (columnWidth_ + gap_) + inset_, nextY[column],
                     columnWidth_, std::max(height, 1.0)};
    nextY[column] = frame.maxY() + gap_;
    frames.push_back(frame);
  }
  return frames;
}

}  // namespace stowlet
