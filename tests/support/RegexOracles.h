// The regular expressions of link previews and post display text, run as
// plain ICU matchers over the whole text: what the linear scanners must agree
// with. They backtrack on hostile input, so they suit short texts only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/PagePreview.h"
#include "net/PagePreviewMarkup.h"
#include "presentation/AnnotationScanner.h"

namespace stowlet::test {

std::vector<Annotation> annotationsByRegex(std::u16string_view text);

std::vector<TextRange> metaTagsByRegex(std::u16string_view page);
std::vector<PagePreviewMarkup::Attribute> attributesByRegex(std::u16string_view tag);
std::optional<TextRange> titleTextByRegex(std::u16string_view page);

// The whole page reading with the expressions alone, entities replaced one
// kind after another.
PagePreview parsePreviewByRegex(const std::string& html, const std::string& baseURL);

// Every code point (surrogates left out) that the one-class expression
// `characterClass` matches when compiled with `flags`; indexed by code point.
std::vector<bool> classMembers(const char16_t* characterClass, uint32_t flags);

// UTF-16 of UTF-8 text, invalid sequences replaced.
std::u16string utf16(std::string_view utf8);

}  // namespace stowlet::test
