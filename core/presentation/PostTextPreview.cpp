#include "presentation/PostTextPreview.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "capture/UriHandles.h"
#include "presentation/AnnotationScanner.h"
#include "support/Graphemes.h"

namespace stowlet {
namespace {

// A scheme followed by a line break before the rest of the link.
constexpr const char* brokenSchemeSource = R"re((https?://)[ \t]*\n[ \t]*(?=\S))re";

// Work allowance of the matcher, in the engine's units of 10,000 saved
// states: far above what the pattern needs on any cut text, so only an input
// that still made the engine backtrack would reach it.
constexpr int32_t kTimeLimit = 1000;

constexpr std::array<std::u16string_view, 4> xHosts = {u"x.com", u"www.x.com", u"twitter.com",
                                                       u"www.twitter.com"};

// Compiled once; a RegexPattern is immutable and may be shared between
// threads, while each call makes its own RegexMatcher.
const icu::RegexPattern* compile(const char* source) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(source), UREGEX_CASE_INSENSITIVE, parseError, status));
  if (U_FAILURE(status)) return nullptr;
  return pattern.release();
}

const icu::RegexPattern* brokenSchemePattern() {
  static const icu::RegexPattern* const pattern = compile(brokenSchemeSource);
  return pattern;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  if (start == 0) return;
  out.append(text, start);
  text = std::move(out);
}

bool isWhiteSpace(UChar32 c) {
  return u_isUWhiteSpace(c);
}

icu::UnicodeString withoutWhiteSpace(const icu::UnicodeString& text) {
  icu::UnicodeString out;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    if (!isWhiteSpace(c)) out.append(c);
    i += U16_LENGTH(c);
  }
  return out;
}

icu::UnicodeString lowered(icu::UnicodeString text) {
  text.toLower(icu::Locale::getRoot());
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path with percent-encoding removed; nullopt when an escape is malformed
// or the decoded bytes are not UTF-8.
std::optional<icu::UnicodeString> percentDecoded(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      bytes.push_back(path[i]);
      continue;
    }
    if (i + 2 >= path.size()) return std::nullopt;
    const int high = hexValue(path[i + 1]);
    const int low = hexValue(path[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  return icu::UnicodeString::fromUTF8(bytes);
}

// The host and path of an http(s) address, or nullopt when it does not parse
// as a URI.
struct Address {
  icu::UnicodeString host;  // lower-cased, empty when absent
  icu::UnicodeString path;  // percent-decoded when possible
};

std::optional<Address> parseAddress(const std::string& text) {
  UriUriA uri{};
  const char* errorPosition = nullptr;
  if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPosition) !=
      URI_SUCCESS) {
    return std::nullopt;
  }
  const UriMembersOwner owner(&uri);
  Address address;
  if (uri.hostText.first != nullptr && uri.hostText.afterLast != nullptr) {
    address.host = lowered(icu::UnicodeString::fromUTF8(icu::StringPiece(
        uri.hostText.first, static_cast<int32_t>(uri.hostText.afterLast - uri.hostText.first))));
  }
  // The path runs from the end of the authority to the query or fragment; the
  // address is known to start with a scheme and "//".
  const std::size_t authority = text.find("//");
  std::string_view path;
  if (authority != std::string::npos) {
    const std::size_t start = text.find_first_of("/?#", authority + 2);
    if (start != std::string::npos && text[start] == '/') {
      const std::size_t end = text.find_first_of("?#", start);
      path = std::string_view(text).substr(start, end == std::string::npos ? end : end - start);
    }
  }
  if (auto decoded = percentDecoded(path)) {
    address.path = std::move(*decoded);
  } else {
    address.path = icu::UnicodeString::fromUTF8(
        icu::StringPiece(path.data(), static_cast<int32_t>(path.size())));
  }
  return address;
}

bool isXHost(const icu::UnicodeString& host) {
  return std::any_of(xHosts.begin(), xHosts.end(), [&](std::u16string_view candidate) {
    return host ==
           icu::UnicodeString(false, candidate.data(), static_cast<int32_t>(candidate.size()));
  });
}

// The token without its first user-perceived character (the "@" or "#").
icu::UnicodeString withoutFirstCharacter(const icu::UnicodeString& token) {
  // Only a mark or joiner can extend the "@" or "#" into a longer character;
  // the break iterator is needed just then.
  if (token.length() < 2) return icu::UnicodeString();
  const auto next = static_cast<UGraphemeClusterBreak>(
      u_getIntPropertyValue(token.char32At(1), UCHAR_GRAPHEME_CLUSTER_BREAK));
  if (next != U_GCB_EXTEND && next != U_GCB_SPACING_MARK && next != U_GCB_ZWJ) {
    return icu::UnicodeString(token, 1);
  }
  std::string utf8;
  token.toUTF8String(utf8);
  const std::size_t first = graphemePrefix(utf8, 1).size();
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data() + first, static_cast<int32_t>(utf8.size() - first)));
}

// What an annotated token becomes, or nullopt when the annotation stays.
std::optional<icu::UnicodeString> replacement(const icu::UnicodeString& token,
                                              const icu::UnicodeString& addressText) {
  std::string addressUTF8;
  addressText.toUTF8String(addressUTF8);
  const std::optional<Address> address = parseAddress(addressUTF8);
  if (!address) return std::nullopt;
  const bool xHost = isXHost(address->host);
  const icu::UnicodeString path = lowered(address->path);
  const icu::UnicodeString lowerToken = lowered(token);

  const bool matchingMention =
      token.startsWith(u'@') && xHost &&
      path == icu::UnicodeString(u"/") + lowered(withoutFirstCharacter(token));
  const bool matchingHashtag =
      token.startsWith(u'#') && xHost &&
      path == icu::UnicodeString(u"/hashtag/") + lowered(withoutFirstCharacter(token));
  const bool www = lowerToken.startsWith(icu::UnicodeString(u"www."));

  if (lowerToken.startsWith(icu::UnicodeString(u"http://")) ||
      lowerToken.startsWith(icu::UnicodeString(u"https://"))) {
    return withoutWhiteSpace(token);
  }
  if ((matchingMention || matchingHashtag) && !www) return token;
  if (www) return withoutWhiteSpace(token);
  return std::nullopt;
}

// Every annotation ends in "(" and an address starting "http" in some letter
// case; text without that sequence has nothing to match.
// Reads UTF-8 or UTF-16 units alike: the sequence is ASCII.
template <class Unit>
bool mayHoldAnnotation(const Unit* units, std::size_t length) {
  for (std::size_t i = 0; i + 4 < length; ++i) {
    if (units[i] == u'(' && (units[i + 1] | 0x20) == u'h' && (units[i + 2] | 0x20) == u't' &&
        (units[i + 3] | 0x20) == u't' && (units[i + 4] | 0x20) == u'p') {
      return true;
    }
  }
  return false;
}

void removeAnnotations(icu::UnicodeString& text) {
  if (!mayHoldAnnotation(text.getBuffer(), static_cast<std::size_t>(text.length()))) return;
  const std::vector<Annotation> matches = AnnotationScanner::find(
      std::u16string_view(text.getBuffer(), static_cast<std::size_t>(text.length())));
  if (matches.empty()) return;

  // Matches never overlap and each replacement depends on its own match
  // alone, so the replacements are decided from the last match to the first
  // and then applied in one pass, rather than splicing `text` once per match.
  struct Edit {
    int32_t start, end;
    icu::UnicodeString replacement;
  };
  std::vector<Edit> edits;
  for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
    const icu::UnicodeString token = text.tempSubStringBetween(match->tokenStart, match->tokenEnd);
    const icu::UnicodeString address =
        text.tempSubStringBetween(match->addressStart, match->addressEnd);
    if (auto replaced = replacement(token, address)) {
      edits.push_back({match->start, match->end, std::move(*replaced)});
    }
  }
  if (edits.empty()) return;
  icu::UnicodeString rewritten;
  int32_t copied = 0;
  for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
    rewritten.append(text, copied, edit->start - copied);
    rewritten.append(edit->replacement);
    copied = edit->end;
  }
  rewritten.append(text, copied, text.length() - copied);
  text = std::move(rewritten);
}

void joinBrokenSchemes(icu::UnicodeString& text) {
  const icu::RegexPattern* pattern = brokenSchemePattern();
  if (pattern == nullptr) return;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
  if (U_FAILURE(status)) return;
  // Out of allowance, the text stays as it was.
  matcher->setTimeLimit(kTimeLimit, status);
  icu::UnicodeString joined = matcher->replaceAll(icu::UnicodeString(u"$1"), status);
  if (U_SUCCESS(status)) text = std::move(joined);
}

void trimWhiteSpace(icu::UnicodeString& text) {
  int32_t end = text.length();
  while (end > 0) {
    const UChar32 c = text.char32At(end - 1);
    if (!isWhiteSpace(c)) break;
    end -= U16_LENGTH(c);
  }
  int32_t start = 0;
  while (start < end) {
    const UChar32 c = text.char32At(start);
    if (!isWhiteSpace(c)) break;
    start += U16_LENGTH(c);
  }
  text.retainBetween(start, end);
}

// A line break after "://" and nothing but blanks: the start of a broken
// scheme, or near enough to one that only the expression can tell.
bool mayHoldBrokenScheme(std::string_view text) {
  for (std::size_t at = text.find("://"); at != std::string_view::npos;
       at = text.find("://", at + 3)) {
    const std::size_t next = text.find_first_not_of(" \t", at + 3);
    if (next != std::string_view::npos && text[next] == '\n') return true;
  }
  return false;
}

}  // namespace

bool PostTextPreview::isOwnDisplayText(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const auto length = static_cast<int32_t>(text.size());
  std::size_t codePoints = 0;
  UChar32 first = -1, last = -1;
  for (int32_t i = 0; i < length; ++codePoints) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    // Malformed bytes would become U+FFFD; a carriage return a line feed.
    if (c < 0 || c == u'\r' || codePoints == maximumCharacters) return false;
    if (first < 0) first = c;
    last = c;
  }
  if (codePoints > 0 && (isWhiteSpace(first) || isWhiteSpace(last))) return false;
  return !mayHoldBrokenScheme(text) && !mayHoldAnnotation(text.data(), text.size());
}

std::string PostTextPreview::displayText(std::string_view text) {
  // The cut comes first: it bounds the work of both expressions. A text of no
  // more code points than the limit (a malformed byte counting as one, as ICU
  // reads it) has no more characters either and needs no character walk.
  std::size_t codePoints = 0;
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  for (int32_t i = 0; i < length && codePoints <= maximumCharacters; ++codePoints) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
  }
  std::string cut =
      codePoints <= maximumCharacters && text.size() == static_cast<std::size_t>(length)
          ? std::string(text)
          : graphemePrefix(text, maximumCharacters);
  const bool truncated = cut.size() < text.size();
  replaceAll(cut, "\r\n", "\n");
  replaceAll(cut, "\r", "\n");

  icu::UnicodeString s = icu::UnicodeString::fromUTF8(cut);
  joinBrokenSchemes(s);
  removeAnnotations(s);
  trimWhiteSpace(s);

  std::string result;
  s.toUTF8String(result);
  if (truncated) result += "…";
  return result;
}

}  // namespace stowlet
