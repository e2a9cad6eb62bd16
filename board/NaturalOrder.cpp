/*
 * Walks both names side by side, taking two runs of digits as one step and any other pair of
 * characters as another. The first step that differs decides; if none does, the shorter remainder
 * and then the plain bytes do.
 */
#include "board/NaturalOrder.h"

#include <cstddef>

namespace stowlet {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

char folded(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The end of the run of digits starting at `from`.
std::size_t digitsEnd(std::string_view text, std::size_t from) {
  while (from < text.size() && isDigit(text[from])) ++from;
  return from;
}

// <0, 0 or >0 as the run of digits `a` is below, equal to or above `b`.
int compareNumbers(std::string_view a, std::string_view b) {
  // Without leading zeros the longer run is the larger number, and runs of equal length compare as
  // text, so no number is too long to overflow. "10" beats "9" by length; "007" and "7" tie here
  // and the shorter goes first.
  const std::size_t aLead = a.find_first_not_of('0');
  const std::size_t bLead = b.find_first_not_of('0');
  const std::string_view aValue = aLead == std::string_view::npos ? "" : a.substr(aLead);
  const std::string_view bValue = bLead == std::string_view::npos ? "" : b.substr(bLead);
  if (aValue.size() != bValue.size()) return aValue.size() < bValue.size() ? -1 : 1;
  if (const int order = aValue.compare(bValue); order != 0) return order;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace

bool naturallyBefore(std::string_view left, std::string_view right) {
  std::size_t i = 0, j = 0;
  while (i < left.size() && j < right.size()) {
    if (isDigit(left[i]) && isDigit(right[j])) {
      const std::size_t iEnd = digitsEnd(left, i), jEnd = digitsEnd(right, j);
      if (const int order = compareNumbers(left.substr(i, iEnd - i), right.substr(j, jEnd - j));
          order != 0) {
        return order < 0;
      }
      i = iEnd;
      j = jEnd;
      continue;
    }
    const char a = folded(left[i]), b = folded(right[j]);
    // Unsigned, so bytes of non-ASCII text sort after ASCII on every platform.
    if (a != b) return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
    ++i;
    ++j;
  }
  if (left.size() - i != right.size() - j) return left.size() - i < right.size() - j;
  // "Cards" comes before "cards" here, and identical names give false, as a sort's comparison
  // must.
  return left < right;
}

}  // namespace stowlet
