/*
 * Forwards every call through a function table from the media module, so measuring can throw
 * StowletError when that module is unavailable.
 */
#include "presentation/TextMeasurer.h"

#include "presentation/TextModule.h"

namespace stowlet {
namespace {

const TextModule& textModule() {
  // A throwing lookup leaves the static unset, and the next call asks again.
  static const TextModule& module =
      *reinterpret_cast<decltype(&stowlet_text_module)>(mediaModuleSymbol("stowlet_text_module"))();
  return module;
}

}  // namespace

TextMeasurement TextMeasurer::measure(const StyledText& text, double containerWidth,
                                      int maximumLines) {
  return textModule().measure(text, containerWidth, maximumLines);
}

double TextMeasurer::defaultLineHeight(const Font& font) {
  return textModule().defaultLineHeight(font);
}

}  // namespace stowlet
