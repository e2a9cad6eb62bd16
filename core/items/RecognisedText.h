// Text read from the pixels of a picture, a video poster or a PDF's pages,
// and how it is read. Plain values; any thread.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace stowlet {

struct RecognitionSettings {
  // Tesseract's language names joined by '+' ("eng", "eng+deu"); each needs
  // its data package (tesseract-ocr-deu, ...).
  std::string languages = "eng";
  // A page that takes the engine longer is left out, with a note.
  int millisecondsPerPage = 30000;
  // When it turns true the picture or document being read is given up at
  // once (its result is then not to be kept): a program that is asked to
  // end does not wait for a long document.
  const std::atomic<bool>* stop = nullptr;
};

struct RecognisedText {
  int page = 0;  // 0 for a picture or poster; a PDF's pages count from 1
  std::string text;
  bool fromTextLayer = false;  // a PDF page's own text, not recognised
};

struct Recognition {
  std::vector<RecognisedText> texts;  // only pages with text
  // Why a picture or some pages gave no text although they may hold some.
  std::optional<std::string> note;
};

// Only words whose confidence (0 to 100) reaches this are kept: below it the
// engine mostly reports texture, edges and noise as words.
inline constexpr float kMinWordConfidence = 60.0F;

// True for language text a setting may hold: names of letters, digits and
// '_' joined by '+'. The names become file names of the engine's data.
bool validRecognitionLanguages(const std::string& languages);

}  // namespace stowlet
