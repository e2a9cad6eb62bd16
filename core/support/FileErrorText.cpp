/*
 * Builds the sentence from the error code's message, capitalising an ASCII first letter, and names
 * the first path unless it is empty.
 */
#include "support/FileErrorText.h"

namespace stowlet {

std::string fileErrorText(const std::filesystem::filesystem_error& error) {
  std::string text = error.code().message();
  if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') {
    text.front() = static_cast<char>(text.front() - 'a' + 'A');
  }
  if (!error.path1().empty()) text += ": " + error.path1().string();
  return text + ".";
}

}  // namespace stowlet
