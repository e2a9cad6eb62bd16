/*
 * Unicode helpers here decode UTF-8 through ICU, while the ASCII ones look at single bytes and so
 * leave multi-byte characters untouched. asciiTrimmed returns a view into the caller's text, which
 * must outlive it; the other text results are new strings. validUTF8 rebuilds its input only after
 * isValidUTF8 has refused it.
 */
#include "support/Text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace stowlet {

// Moves inwards from both ends by whole code points. An ill-formed sequence gives a negative c,
// which ends the trimming there and keeps the bytes.
std::string trimmed(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return std::string(
      text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

// Passes through UTF-16, so ill-formed input comes back as U+FFFD, and the length can change: "İ"
// (2 bytes) becomes "i" and U+0307 (3 bytes).
std::string lowercased(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

std::string_view asciiTrimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kSpace);
  // For " a b\r\n" first is 1 and last is 3, which gives the 3 bytes "a b".
  return text.substr(first, last - first + 1);
}

std::string asciiLowercased(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

bool isValidUTF8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    // Records are mostly ASCII: eight such bytes at a time, read as one word.
    if (length - at >= 8) {
      std::uint64_t word = 0;
      // Copied rather than cast, since this position need not be aligned for a 64-bit read.
      std::memcpy(&word, bytes + at, sizeof word);
      // The mask tests the top bit of each byte, so byte order does not matter. When one is set,
      // U8_NEXT checks a single character and the word test is tried again after it.
      if ((word & 0x8080808080808080ULL) == 0) {
        at += 8;
        continue;
      }
    }
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string validUTF8(std::string_view text) {
  if (isValidUTF8(text)) return std::string(text);
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::string result;
  result.reserve(text.size() + 8);
  for (int32_t at = 0; at < length;) {
    const int32_t start = at;
    UChar32 c;
    // An ill-formed sequence advances past its maximal subpart only.
    U8_NEXT(bytes, at, length, c);
    if (c < 0) {
      // "a", 0xFF, "b" becomes "a", U+FFFD, "b": one bad byte grows to three, so the result can
      // outgrow the reserved size.
      result += kReplacement;
    } else {
      result.append(text.data() + start, static_cast<std::size_t>(at - start));
    }
  }
  return result;
}

bool startsWith(std::string_view text, std::string_view prefix, bool ignoringCase) {
  if (text.size() < prefix.size()) return false;
  if (!ignoringCase) return text.starts_with(prefix);
  // Only as much of the text as the prefix is long gets copied and folded; bytes outside A to Z
  // must match exactly.
  return asciiLowercased(text.substr(0, prefix.size())) == asciiLowercased(prefix);
}

}  // namespace stowlet
