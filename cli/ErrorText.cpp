/*
 * Picks the wording for a failure by its exception type, from the most specific to the most
 * general, and tidies text that was not written as a sentence.
 */
#include "ErrorText.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "support/FileErrorText.h"

namespace fs = std::filesystem;

namespace stowlet::cli {

// For example, "\tdisk full\n" becomes "Disk full."; text that is empty or only whitespace of
// these kinds gets the general sentence.
std::string asSentence(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  if (text.empty()) return "Something went wrong.";
  if (text.front() >= 'a' && text.front() <= 'z')
    text.front() = static_cast<char>(text.front() - 32);
  const char last = text.back();
  if (last != '.' && last != '?' && last != '!') text += '.';
  return text;
}

std::string sentence(const std::exception& error) {
  // The library's own sentences are written to be read as they are.
  if (dynamic_cast<const StowletError*>(&error)) return error.what();
  // Must precede the system_error test: filesystem_error derives from system_error and would be
  // caught there, losing its paths.
  if (const auto* failure = dynamic_cast<const fs::filesystem_error*>(&error)) {
    return fileErrorText(*failure);
  }
  if (const auto* failure = dynamic_cast<const std::system_error*>(&error)) {
    return asSentence(failure->code().message());
  }
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "Out of memory.";
  return asSentence(error.what());
}

}  // namespace stowlet::cli
