// The recognition setting of the commands that read text in pictures: the
// languages from --languages, else $STOWLET_TEXT_LANGUAGES, else English.
#pragma once

#include <string>

#include "items/RecognisedText.h"

namespace stowlet::cli {

// Throws UsageError for text that is no list of language names.
RecognitionSettings recognitionSettings(const std::string& option = {});

}  // namespace stowlet::cli
