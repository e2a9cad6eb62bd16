/*
 * Takes the text languages from the option, else from the environment, else from the default in
 * RecognitionSettings, and validates whichever was taken before returning it.
 */
#include "TextLanguages.h"

#include <cstdlib>

#include "ErrorText.h"

namespace stowlet::cli {

RecognitionSettings recognitionSettings(const std::string& option) {
  RecognitionSettings settings;
  const char* environment = std::getenv("STOWLET_TEXT_LANGUAGES");
  // An empty option or an empty variable counts as not given.
  if (!option.empty()) {
    settings.languages = option;
  } else if (environment && *environment) {
    settings.languages = environment;
  }
  if (!validRecognitionLanguages(settings.languages)) {
    throw UsageError("Text languages are names joined by '+', such as eng+deu, not " +
                     settings.languages + ".");
  }
  return settings;
}

}  // namespace stowlet::cli
