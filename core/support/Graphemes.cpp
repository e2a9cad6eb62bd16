#include "support/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <mutex>

#include "support/StowletError.h"

namespace stowlet {
namespace {

// In ASCII text every character but CR LF is its own cluster; most text is
// ASCII, so it is counted without ICU.
bool isAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Walks the clusters of `utf8`, returning the byte offset after `limit`
// clusters (or npos when the text has no more than `limit`) and the count seen.
struct Walk {
  std::size_t count = 0;
  std::size_t cutOffset = std::string_view::npos;
};

Walk walkAscii(std::string_view text, std::size_t limit) {
  Walk walk;
  for (std::size_t i = 0; i < text.size();) {
    if (walk.count == limit) {
      walk.cutOffset = i;
      return walk;
    }
    i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    ++walk.count;
  }
  return walk;
}

struct UTextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

// A prototype break iterator, cloned per use: creating one loads rules, while
// cloning is cheap and clones are not shared between threads.
std::unique_ptr<icu::BreakIterator> characterIterator() {
  static std::once_flag once;
  static std::unique_ptr<icu::BreakIterator> prototype;
  std::call_once(once, [] {
    UErrorCode status = U_ZERO_ERROR;
    prototype.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) prototype.reset();
  });
  if (!prototype) throw StowletError("Text could not be measured.");
  return std::unique_ptr<icu::BreakIterator>(prototype->clone());
}

Walk walkUnicode(std::string_view text, std::size_t limit) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  if (U_FAILURE(status)) throw StowletError("Text could not be measured.");
  auto iterator = characterIterator();
  iterator->setText(utext.get(), status);
  if (U_FAILURE(status)) throw StowletError("Text could not be measured.");
  Walk walk;
  std::int32_t position = iterator->first();
  for (std::int32_t next = iterator->next(); next != icu::BreakIterator::DONE;
       next = iterator->next()) {
    if (walk.count == limit) {
      walk.cutOffset = static_cast<std::size_t>(position);
      return walk;
    }
    ++walk.count;
    position = next;
  }
  return walk;
}

Walk walk(std::string_view text, std::size_t limit) {
  return isAscii(text) ? walkAscii(text, limit) : walkUnicode(text, limit);
}

}  // namespace

std::size_t graphemeCount(std::string_view utf8) {
  return walk(utf8, std::string_view::npos).count;
}

std::string graphemePrefix(std::string_view utf8, std::size_t count) {
  const Walk result = walk(utf8, count);
  if (result.cutOffset == std::string_view::npos) return std::string(utf8);
  return std::string(utf8.substr(0, result.cutOffset));
}

bool exceedsGraphemes(std::string_view utf8, std::size_t limit) {
  if (utf8.size() <= limit) return false;  // a cluster takes at least one byte
  return walk(utf8, limit).cutOffset != std::string_view::npos;
}

}  // namespace stowlet
