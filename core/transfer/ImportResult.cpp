#include "transfer/ImportResult.h"

namespace stowlet {

std::string SkippedItem::sentence() const {
  // People count from one; the bracketed place is where the JSON has it.
  std::string text = "Skipped item " + std::to_string(index + 1) + " of the export (items[" +
                     std::to_string(index) + "]";
  if (id) text += ", id \"" + *id + "\"";
  text += "): ";
  text += field.empty() ? "it " : "its \"" + field + "\" ";
  text += problem;
  return text;
}

}  // namespace stowlet
