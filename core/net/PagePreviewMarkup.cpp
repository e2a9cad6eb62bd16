#include "net/PagePreviewMarkup.h"

#include <unicode/regex.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <memory>

namespace stowlet {
namespace {

// Work allowance of each matcher, in the engine's units of 10,000 saved
// states: far above what a linear pass over a 2,000,000-byte page needs, and
// reached only if some input still makes the engine backtrack.
constexpr int32_t kTimeLimit = 3000;
// Bytes of backtracking state a matcher may hold.
constexpr int32_t kStackLimit = 1 << 20;

// Compiled once; a pattern that does not compile stays null and its step is
// skipped. Patterns are immutable and shared by all threads' matchers.
struct MarkupPatterns {
  std::unique_ptr<icu::RegexPattern> meta = compile(u"<meta\\b[^>]*>", UREGEX_CASE_INSENSITIVE);
  std::unique_ptr<icu::RegexPattern> title =
      compile(u"<title[^>]*>(.*?)</title>", UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL);
  // The literal parts of the title pattern, to locate its one candidate.
  std::unique_ptr<icu::RegexPattern> titleOpen = compile(u"<title", UREGEX_CASE_INSENSITIVE);
  std::unique_ptr<icu::RegexPattern> titleClose = compile(u"</title>", UREGEX_CASE_INSENSITIVE);

  static std::unique_ptr<icu::RegexPattern> compile(const char16_t* pattern, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString(pattern), flags, error, status));
    if (U_FAILURE(status)) return nullptr;
    return compiled;
  }
};

char16_t asciiLower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool isASCIILetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The first position at or after `from` where `needle` (lower case ASCII)
// starts, in any letter case; npos when there is none.
std::size_t findFolded(std::u16string_view text, std::u16string_view needle, std::size_t from) {
  if (needle.empty() || text.size() < needle.size()) return std::u16string_view::npos;
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < needle.size() && asciiLower(text[at + i]) == needle[i]) ++i;
    if (i == needle.size()) return at;
  }
  return std::u16string_view::npos;
}

// Elements whose content a browser reads as text, not as tags.
constexpr std::u16string_view kTextElements[] = {u"script",  u"style",    u"textarea",
                                                 u"title",   u"xmp",      u"iframe",
                                                 u"noembed", u"noframes", u"plaintext"};

const MarkupPatterns& patterns() {
  static const MarkupPatterns compiled;
  return compiled;
}

// The character classes of the attribute pattern as the regular-expression
// engine defines them: \w (with ":" and "-") and \s.
struct AttributeClasses {
  icu::UnicodeSet name = frozen(u"[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\u200c\\u200d:\\-]");
  icu::UnicodeSet space = frozen(u"[\\p{WhiteSpace}]");

  static icu::UnicodeSet frozen(const char16_t* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(icu::UnicodeString(pattern), status);
    set.freeze();
    return set;
  }
};

const AttributeClasses& attributeClasses() {
  static const AttributeClasses classes;
  return classes;
}

// A read-only view of `text` for ICU; `text` must outlive it.
icu::UnicodeString alias(std::u16string_view text) {
  return icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
}

std::unique_ptr<icu::RegexMatcher> limitedMatcher(const icu::RegexPattern& pattern,
                                                  const icu::UnicodeString& text,
                                                  UErrorCode& status) {
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
  if (U_FAILURE(status)) return nullptr;
  matcher->setTimeLimit(kTimeLimit, status);
  matcher->setStackLimit(kStackLimit, status);
  if (U_FAILURE(status)) return nullptr;
  return matcher;
}

// The end of the run of code points of `set` that starts at `at`.
int32_t runEnd(const char16_t* text, int32_t length, int32_t at, const icu::UnicodeSet& set) {
  while (at < length) {
    int32_t next = at;
    UChar32 c;
    U16_NEXT(text, next, length, c);
    if (!set.contains(c)) break;
    at = next;
  }
  return at;
}

}  // namespace

std::optional<std::vector<TextRange>> PagePreviewMarkup::metaTags(std::u16string_view page) {
  std::vector<TextRange> tags;
  const MarkupPatterns& compiled = patterns();
  const std::size_t lastClose = page.rfind(u'>');
  if (!compiled.meta || lastClose == std::u16string_view::npos) return tags;
  const icu::UnicodeString text = alias(page);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher = limitedMatcher(*compiled.meta, text, status);
  if (!matcher) return tags;
  // No tag ends after the last ">", and every "<meta" before it finds a ">"
  // to end at; so no attempt runs to the end of the page and fails there, as
  // each "<meta" of a long unclosed run would.
  matcher->useTransparentBounds(true);
  matcher->region(0, static_cast<int64_t>(lastClose) + 1, status);
  while (U_SUCCESS(status) && matcher->find(status)) {
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    if (U_SUCCESS(status)) tags.push_back({start, end});
  }
  if (U_FAILURE(status)) return std::nullopt;
  return tags;
}

std::vector<PagePreviewMarkup::Attribute> PagePreviewMarkup::attributes(std::u16string_view tag) {
  // A scanner with exactly the pattern's matches. The name is always the
  // whole run of name characters (a shorter one is followed by a name
  // character, never by white space or "="), so when a name does not lead to
  // "=", a quote and its closing quote, no start inside that run can either:
  // the scan goes on after the run instead of retrying each position in it.
  const AttributeClasses& classes = attributeClasses();
  const char16_t* text = tag.data();
  const auto length = static_cast<int32_t>(tag.size());
  const std::size_t lastDouble = tag.rfind(u'"');
  const std::size_t lastSingle = tag.rfind(u'\'');
  std::vector<Attribute> found;
  int32_t at = 0;
  while (at < length) {
    int32_t next = at;
    UChar32 c;
    U16_NEXT(text, next, length, c);
    if (!classes.name.contains(c)) {
      at = next;
      continue;
    }
    const int32_t nameEnd = runEnd(text, length, next, classes.name);
    int32_t cursor = runEnd(text, length, nameEnd, classes.space);
    if (cursor < length && text[cursor] == u'=') {
      cursor = runEnd(text, length, cursor + 1, classes.space);
      if (cursor < length && (text[cursor] == u'"' || text[cursor] == u'\'')) {
        const std::size_t last = text[cursor] == u'"' ? lastDouble : lastSingle;
        // Knowing the last quote of each kind keeps a value that is never
        // closed from being searched to the end once per name before it.
        if (last != std::u16string_view::npos && last > static_cast<std::size_t>(cursor)) {
          const auto close = static_cast<int32_t>(tag.find(text[cursor], cursor + 1));
          found.push_back({{at, nameEnd}, {cursor + 1, close}});
          at = close + 1;
          continue;
        }
      }
    }
    at = nameEnd;
  }
  return found;
}

std::optional<TextRange> PagePreviewMarkup::titleText(std::u16string_view page) {
  const MarkupPatterns& compiled = patterns();
  if (!compiled.title || !compiled.titleOpen || !compiled.titleClose) return std::nullopt;
  const icu::UnicodeString text = alias(page);
  UErrorCode status = U_ZERO_ERROR;

  // Only the first "<title" can start the first match: the first ">" after a
  // later one comes no earlier, so a "</title>" missing after the first one's
  // ">" is missing after theirs too. One search for each part finds it.
  std::unique_ptr<icu::RegexMatcher> open = limitedMatcher(*compiled.titleOpen, text, status);
  if (!open || !open->find(status) || U_FAILURE(status)) return std::nullopt;
  const int32_t start = open->start(status);
  const std::size_t tagEnd = page.find(u'>', static_cast<std::size_t>(open->end(status)));
  if (U_FAILURE(status) || tagEnd == std::u16string_view::npos) return std::nullopt;
  std::unique_ptr<icu::RegexMatcher> close = limitedMatcher(*compiled.titleClose, text, status);
  if (!close || !close->find(static_cast<int64_t>(tagEnd) + 1, status) || U_FAILURE(status)) {
    return std::nullopt;
  }
  const int32_t end = close->end(status);

  // The element's own pattern, confined to that span, gives the text.
  std::unique_ptr<icu::RegexMatcher> title = limitedMatcher(*compiled.title, text, status);
  if (!title) return std::nullopt;
  title->region(start, end, status);
  if (U_FAILURE(status) || !title->lookingAt(status) || U_FAILURE(status)) return std::nullopt;
  TextRange range{title->start(1, status), title->end(1, status)};
  if (U_FAILURE(status)) return std::nullopt;
  return range;
}

std::u16string PagePreviewMarkup::markup(std::u16string_view page, bool keepTitle) {
  std::u16string result(page);
  const auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < result.size(); ++i) result[i] = u' ';
  };
  constexpr auto npos = std::u16string_view::npos;
  std::size_t at = 0;
  while (at < page.size()) {
    at = page.find(u'<', at);
    if (at == npos) break;
    if (page.substr(at, 4) == u"<!--") {
      const std::size_t close = page.find(u"-->", at + 4);
      const std::size_t end = close == npos ? page.size() : close + 3;
      blank(at, end);
      at = end;
      continue;
    }
    if (at + 1 >= page.size() || !isASCIILetter(page[at + 1])) {
      ++at;
      continue;
    }
    // A start tag: its name, and where it ends.
    std::size_t nameEnd = at + 1;
    while (nameEnd < page.size() &&
           (isASCIILetter(page[nameEnd]) || (page[nameEnd] >= u'0' && page[nameEnd] <= u'9'))) {
      ++nameEnd;
    }
    std::u16string name;
    for (std::size_t i = at + 1; i < nameEnd; ++i) name += asciiLower(page[i]);
    const std::size_t tagEnd = page.find(u'>', nameEnd);
    if (tagEnd == npos) break;
    at = tagEnd + 1;
    bool textElement = false;
    for (std::u16string_view element : kTextElements) textElement = textElement || name == element;
    if (!textElement) continue;
    // Its text runs to the first end tag of the same name, or to the end.
    const std::size_t close = name == u"plaintext" ? npos : findFolded(page, u"</" + name, at);
    const std::size_t textEnd = close == npos ? page.size() : close;
    if (!(keepTitle && name == u"title")) blank(at, textEnd);
    at = textEnd;
  }
  return result;
}

}  // namespace stowlet
