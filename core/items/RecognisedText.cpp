/*
 * Checks language text in one pass, remembering only whether the current name has a character yet.
 */
#include "items/RecognisedText.h"

namespace stowlet {

bool validRecognitionLanguages(const std::string& languages) {
  if (languages.empty() || languages.size() > 200) return false;
  bool nameStarted = false;
  for (const char c : languages) {
    if (c == '+') {
      if (!nameStarted) return false;
      nameStarted = false;
      continue;
    }
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed) return false;
    nameStarted = true;
  }
  // False after a trailing '+', so "eng+" is refused like "+eng" and "eng++deu".
  return nameStarted;
}

}  // namespace stowlet
