// Text measurement as the media module offers it: Pango, Cairo and
// fontconfig live in stowlet-media.so with the image libraries, so that
// commands that lay out no text do not load them.
#pragma once

#include "presentation/TextMeasurer.h"
#include "support/LoadableModule.h"

namespace stowlet {

struct TextModule {
  TextMeasurement (*measure)(const StyledText& text, double containerWidth, int maximumLines);
  double (*defaultLineHeight)(const Font& font);
};

}  // namespace stowlet

// The module's entry point for text.
extern "C" const stowlet::TextModule* stowlet_text_module();
