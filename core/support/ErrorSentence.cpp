#include "support/ErrorSentence.h"

#include <filesystem>
#include <new>

#include "support/FileErrorText.h"
#include "support/StowletError.h"

namespace stowlet {

std::string asSentence(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  if (text.empty()) return "Something went wrong.";
  if (text.front() >= 'a' && text.front() <= 'z')
    text.front() = static_cast<char>(text.front() - 'a' + 'A');
  const char last = text.back();
  if (last != '.' && last != '?' && last != '!') text += '.';
  return text;
}

std::string errorSentence(const std::exception& error) {
  // The library's own sentences are written to be read as they are.
  if (dynamic_cast<const StowletError*>(&error)) return error.what();
  if (const auto* failure = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    return fileErrorText(*failure);
  }
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "Out of memory.";
  // A system error's text is its context, when it has one, and its reason.
  return asSentence(error.what());
}

}  // namespace stowlet
