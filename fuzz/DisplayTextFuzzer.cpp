// Display text of any post text; the annotation scanner must find what ICU's
// matcher finds with the expression on short texts, and a text said to be its
// own display text must be.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "presentation/AnnotationScanner.h"
#include "presentation/PostTextPreview.h"
#include "support/RegexOracles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string shown = stowlet::PostTextPreview::displayText(text);
  if (stowlet::PostTextPreview::isOwnDisplayText(text)) FUZZ_CHECK(shown == text);
  // The expression backtracks; keep its share of each run small.
  if (size <= 2048) {
    const std::u16string units = stowlet::test::utf16(text);
    FUZZ_CHECK(stowlet::AnnotationScanner::find(units) == stowlet::test::annotationsByRegex(units));
  }
  return 0;
}
