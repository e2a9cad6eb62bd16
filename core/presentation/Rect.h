// A rectangle in points on the board: origin at the top left, y growing
// downwards. A plain value.
#pragma once

namespace stowlet {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double maxX() const { return x + width; }
  double maxY() const { return y + height; }

  bool operator==(const Rect&) const = default;
};

}  // namespace stowlet
