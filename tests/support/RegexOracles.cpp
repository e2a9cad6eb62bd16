/*
 * Finds annotations, tags, attributes and titles by regular expression and returns them as index
 * ranges into UTF-16 text. The searches go through eachMatch, which takes a compiled pattern from
 * a cache shared by the process and hands over the matches from left to right. parsePreviewByRegex
 * builds on them: it blanks the page, splits meta tags into attributes and picks title, image and
 * description by fixed key orders. A pattern that does not compile or a search that fails throws,
 * so an error does not pass for an empty result.
 */
#include "support/RegexOracles.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "net/PagePreviewMarkup.h"
#include "net/WebAddress.h"
#include "support/ControlCharacters.h"
#include "support/Graphemes.h"

namespace stowlet::test {
namespace {

// Group 1 is the shown text: a mention, a hashtag or an address, which may run on over several
// lines if a line starting with an ellipsis ends it. Group 2 is the target in the brackets.
constexpr const char16_t* kAnnotation =
    u"(@[\\p{L}\\p{N}_]+|#[^\\s()]+|(?:https?://|www\\.)[^\\s()]+"
    u"(?:(?:\\n[\\p{L}\\p{N}/?&=._%+~#-]+)*\\n\u2026)?)[ \\t]*\\((https?://[^\\s)]+)\\)";
constexpr const char16_t* kMeta = u"<meta\\b[^>]*>";
// Group 1 is the name, group 2 the opening quote, group 3 the value. \2 asks for the same quote
// again, so a value in double quotes may hold single ones; a value without quotes does not match.
constexpr const char16_t* kAttribute = u"([\\w:-]+)\\s*=\\s*([\"'])(.*?)\\2";
constexpr const char16_t* kTitle = u"<title[^>]*>(.*?)</title>";

// Patterns are compiled once per process and shared; ICU allows that.
const icu::RegexPattern& pattern(const char16_t* source, uint32_t flags) {
  // The key holds a copy of the pattern text, not its pointer, as classMembers passes a temporary
  // string. The compiled pattern sits behind a pointer and is not replaced once set, so the
  // returned reference stays good after the lock is gone.
  static std::map<std::pair<std::u16string, uint32_t>, std::unique_ptr<icu::RegexPattern>> compiled;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  auto& slot = compiled[{source, flags}];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError error{};
    slot.reset(icu::RegexPattern::compile(icu::UnicodeString(source), flags, error, status));
    if (U_FAILURE(status)) throw std::logic_error("pattern does not compile");
  }
  return *slot;
}

// Borrows the characters without copying; `false` says that no terminating zero follows. The text
// must outlive the result.
icu::UnicodeString alias(std::u16string_view text) {
  return icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
}

// Calls `visit` with each match of `source` over `text`, in order.
template <class Visit>
void eachMatch(const char16_t* source, uint32_t flags, std::u16string_view text, Visit&& visit) {
  // The matcher refers to `input` and does not copy it, so it needs a named variable that lives as
  // long as the loop.
  const icu::UnicodeString input = alias(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern(source, flags).matcher(input, status));
  while (matcher->find(status) && U_SUCCESS(status)) visit(*matcher, status);
  // A failed search ends the loop just as the last match does; without this check a partial list
  // would look complete.
  if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
}

// The ampersand comes last so that nothing is decoded twice: "&amp;lt;" becomes "&lt;" and stays
// so, where the other order would give "<".
icu::UnicodeString decodeEntities(icu::UnicodeString text) {
  text.findAndReplace(u"&quot;", u"\"");
  text.findAndReplace(u"&#39;", u"'");
  text.findAndReplace(u"&lt;", u"<");
  text.findAndReplace(u"&gt;", u">");
  text.findAndReplace(u"&nbsp;", u" ");
  text.findAndReplace(u"&amp;", u"&");
  return text;
}

// Moves by whole code points, so a surrogate pair is not split. Text of white space alone ends
// with start equal to end and gives an empty string.
icu::UnicodeString trimmed(const icu::UnicodeString& text) {
  int32_t start = 0, end = text.length();
  while (start < end && u_isUWhiteSpace(text.char32At(start))) start = text.moveIndex32(start, 1);
  while (end > start) {
    const int32_t previous = text.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(text.char32At(previous))) break;
    end = previous;
  }
  return icu::UnicodeString(text, start, end - start);
}

std::string utf8(const icu::UnicodeString& text) {
  std::string result;
  text.toUTF8String(result);
  return result;
}

// The root locale keeps the result the same on every machine; under Turkish rules "I" would become
// a dotless i and the key lookups would miss.
std::string lowered(icu::UnicodeString text) {
  return utf8(text.toLower(icu::Locale::getRoot()));
}

// The order of `keys` is the order of preference. A key that is present with an empty value still
// wins.
std::optional<std::string> firstOf(const std::map<std::string, std::string>& metas,
                                   std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (auto found = metas.find(key); found != metas.end()) return found->second;
  }
  return std::nullopt;
}

}  // namespace

std::vector<Annotation> annotationsByRegex(std::u16string_view text) {
  std::vector<Annotation> found;
  eachMatch(kAnnotation, UREGEX_CASE_INSENSITIVE, text,
            [&](icu::RegexMatcher& m, UErrorCode& status) {
              found.push_back({m.start(status), m.end(status), m.start(1, status), m.end(1, status),
                               m.start(2, status), m.end(2, status)});
            });
  return found;
}

std::vector<TextRange> metaTagsByRegex(std::u16string_view page) {
  std::vector<TextRange> found;
  eachMatch(kMeta, UREGEX_CASE_INSENSITIVE, page, [&](icu::RegexMatcher& m, UErrorCode& status) {
    found.push_back({m.start(status), m.end(status)});
  });
  return found;
}

// The ranges count from the start of `tag`, not of the page, and leave out the quotes. Dot-all
// lets a value run over line breaks.
std::vector<PagePreviewMarkup::Attribute> attributesByRegex(std::u16string_view tag) {
  std::vector<PagePreviewMarkup::Attribute> found;
  eachMatch(kAttribute, UREGEX_DOTALL, tag, [&](icu::RegexMatcher& m, UErrorCode& status) {
    found.push_back(
        {{m.start(1, status), m.end(1, status)}, {m.start(3, status), m.end(3, status)}});
  });
  return found;
}

// Only the first title counts. An empty one still gives a range, with start equal to end.
std::optional<TextRange> titleTextByRegex(std::u16string_view page) {
  std::optional<TextRange> found;
  eachMatch(kTitle, UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL, page,
            [&](icu::RegexMatcher& m, UErrorCode& status) {
              if (!found) found = TextRange{m.start(1, status), m.end(1, status)};
            });
  return found;
}

PagePreview parsePreviewByRegex(const std::string& html, const std::string& baseURL) {
  const icu::UnicodeString page = icu::UnicodeString::fromUTF8(html);
  // The expressions read the page's own markup, as the parser does: what
  // comments and text elements hold is blanked first.
  const std::u16string markup = PagePreviewMarkup::markup(
      std::u16string_view(page.getBuffer(), static_cast<std::size_t>(page.length())), false);
  const std::u16string titled = PagePreviewMarkup::markup(
      std::u16string_view(page.getBuffer(), static_cast<std::size_t>(page.length())), true);
  const std::u16string_view text(markup);
  // Offsets belong to the text they were found in: attributes to their tag, the title to `titled`.
  auto slice = [](std::u16string_view in, int32_t start, int32_t end) {
    return icu::UnicodeString(in.data() + start, end - start);
  };

  std::map<std::string, std::string> metas;
  for (const TextRange& range : metaTagsByRegex(text)) {
    const std::u16string_view tag = text.substr(static_cast<std::size_t>(range.start),
                                                static_cast<std::size_t>(range.end - range.start));
    std::map<std::string, std::string> values;
    for (const auto& attribute : attributesByRegex(tag)) {
      // A repeated attribute overwrites the earlier one. Entities are decoded before trimming, so
      // the space from an &nbsp; at either end goes too.
      values[lowered(slice(tag, attribute.name.start, attribute.name.end))] =
          utf8(trimmed(decodeEntities(slice(tag, attribute.value.start, attribute.value.end))));
    }
    // "name" is looked at only when the tag has no "property" at all.
    auto key = values.find("property");
    if (key == values.end()) key = values.find("name");
    if (key == values.end()) continue;
    auto content = values.find("content");
    if (content == values.end()) continue;
    // When two tags share a key, the later one wins.
    metas[lowered(icu::UnicodeString::fromUTF8(key->second))] = content->second;
  }

  PagePreview preview;
  preview.title = firstOf(metas, {"og:title", "twitter:title"});
  // A meta title that is present but empty still counts, so the title element is not read then.
  if (!preview.title) {
    if (auto range = titleTextByRegex(titled)) {
      preview.title = utf8(trimmed(decodeEntities(slice(titled, range->start, range->end))));
    }
  }
  if (preview.title)
    preview.title = graphemePrefix(withoutControlCharacters(*preview.title), 4'000);
  // The first key present decides. If its address is empty or does not parse, the later keys are
  // not tried. An address without a scheme is resolved against the page's own.
  if (auto image = firstOf(metas, {"og:image:secure_url", "og:image", "twitter:image"})) {
    auto parsed = WebAddress::parse(*image);
    if (!image->empty() && parsed) {
      preview.imageURL =
          parsed->scheme() ? std::optional(*image) : WebAddress::resolve(*image, baseURL);
    }
  }
  preview.description = firstOf(metas, {"og:description", "description"});
  if (preview.description) preview.description = graphemePrefix(*preview.description, 200'000);
  return preview;
}

std::vector<bool> classMembers(const char16_t* characterClass, uint32_t flags) {
  // Built once and shared by later calls: 63,488 units for the basic plane and two for each of the
  // 1,048,576 code points above it.
  static const std::u16string everyCodePoint = [] {
    std::u16string text;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
      // Lone surrogates must stay out: U+DBFF followed by U+DC00 would read as a pair, that is, as
      // another code point.
      if (U_IS_SURROGATE(c)) continue;
      if (U_IS_BMP(c)) {
        text.push_back(static_cast<char16_t>(c));
      } else {
        text.push_back(U16_LEAD(c));
        text.push_back(U16_TRAIL(c));
      }
    }
    return text;
  }();
  std::vector<bool> members(0x110000, false);
  // With "+" one match covers a whole run of neighbouring members, which saves a match per code
  // point. It binds to the last item only, hence the rule of a single class.
  const std::u16string runs = std::u16string(characterClass) + u"+";
  eachMatch(runs.c_str(), flags, everyCodePoint, [&](icu::RegexMatcher& m, UErrorCode& status) {
    const std::u16string_view run =
        std::u16string_view(everyCodePoint)
            .substr(static_cast<std::size_t>(m.start(status)),
                    static_cast<std::size_t>(m.end(status) - m.start(status)));
    for (std::size_t i = 0; i < run.size();) {
      UChar32 c;
      // Moves `i` on by one unit or by two for a pair.
      U16_NEXT(run.data(), i, run.size(), c);
      members[static_cast<std::size_t>(c)] = true;
    }
  });
  return members;
}

std::u16string utf16(std::string_view utf8Text) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8Text.data(), static_cast<int32_t>(utf8Text.size())));
  return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

}  // namespace stowlet::test
