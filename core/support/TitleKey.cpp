#include "support/TitleKey.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace stowlet {

std::string titleKey(std::string_view title) {
  // Most titles are ASCII: lower-cased byte by byte, as the fold below would.
  bool ascii = true;
  for (char c : title) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string key(title);
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(title.data(), static_cast<int32_t>(title.size())));
  icu::UnicodeString decomposed = U_SUCCESS(status) ? decompose->normalize(text, status) : text;
  if (U_FAILURE(status)) decomposed = text;
  // The letters without their marks: "É" is "E" and U+0301.
  icu::UnicodeString bare;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
    i += U16_LENGTH(c);
  }
  bare.foldCase();
  std::string key;
  bare.toUTF8String(key);
  return key;
}

}  // namespace stowlet
