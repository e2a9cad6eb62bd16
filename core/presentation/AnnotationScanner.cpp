#include "presentation/AnnotationScanner.h"

#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <optional>

namespace stowlet {
namespace {

// The expression's character classes, closed over letter case as its
// case-insensitive matching closes them.
enum CharacterClass : int {
  kMention,   // [\p{L}\p{N}_]
  kToken,     // [^\s()]
  kLinkLine,  // [\p{L}\p{N}/?&=._%+~#-]
  kAddress,   // [^\s)]
  kBlank,     // [ \t]
  kClassCount,
};

constexpr std::uint8_t bit(CharacterClass c) {
  return static_cast<std::uint8_t>(1u << c);
}

struct CharacterClasses {
  icu::UnicodeSet mention = closed(u"[\\p{L}\\p{N}]", u"_");
  icu::UnicodeSet token = closed(u"[^\\p{WhiteSpace}\\(\\)]", u"");
  icu::UnicodeSet linkLine = closed(u"[\\p{L}\\p{N}]", u"/?&=._%+~#-");
  icu::UnicodeSet address = closed(u"[^\\p{WhiteSpace}\\)]", u"");
  std::array<std::uint8_t, 128> ascii{};

  CharacterClasses() {
    for (UChar32 c = 0; c < 128; ++c) ascii[static_cast<std::size_t>(c)] = lookUp(c);
  }

  std::uint8_t of(UChar32 c) const {
    return c >= 0 && c < 128 ? ascii[static_cast<std::size_t>(c)] : lookUp(c);
  }

  std::uint8_t lookUp(UChar32 c) const {
    std::uint8_t bits = 0;
    if (mention.contains(c)) bits |= bit(kMention);
    if (token.contains(c)) bits |= bit(kToken);
    if (linkLine.contains(c)) bits |= bit(kLinkLine);
    if (address.contains(c)) bits |= bit(kAddress);
    if (c == u' ' || c == u'\t') bits |= bit(kBlank);
    return bits;
  }

  // The characters of `pattern` and, literally, those of `extra`.
  static icu::UnicodeSet closed(const char16_t* pattern, std::u16string_view extra) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(icu::UnicodeString(pattern), status);
    for (char16_t c : extra) set.add(c);
    set.closeOver(USET_CASE_INSENSITIVE);
    set.freeze();
    return set;
  }
};

const CharacterClasses& characterClasses() {
  static const CharacterClasses classes;
  return classes;
}

constexpr std::int32_t kUnknown = -2;
constexpr std::int32_t kNone = -1;

// One scan of one text. Each class's runs are measured once, from the end
// backwards, so that every start position inside a long run (each "#" of
// "#a#a#a…", each "www." of "www.www.…") learns where its run ends at once
// instead of walking it again.
class Scan {
 public:
  // `scratch` holds the tables; it is reused from call to call, so that a scan
  // does not pay for fresh memory each time.
  Scan(std::u16string_view text, std::vector<std::int32_t>& scratch)
      : text_(text.data()), length_(static_cast<std::int32_t>(text.size())) {
    const CharacterClasses& classes = characterClasses();
    const auto columns = static_cast<std::size_t>(length_) + 1;
    scratch.assign(columns * (kClassCount + 1), length_);
    for (std::size_t c = 0; c < runEnds_.size(); ++c) runEnds_[c] = scratch.data() + c * columns;
    continuation_ = scratch.data() + kClassCount * columns;
    std::fill_n(continuation_, columns, kUnknown);
    for (std::int32_t after = length_; after > 0;) {
      std::int32_t at = after;
      UChar32 c;
      U16_PREV(text_, 0, at, c);
      const std::uint8_t bits = classes.of(c);
      for (int c = 0; c < kClassCount; ++c) {
        std::int32_t* ends = runEnds_[static_cast<std::size_t>(c)];
        ends[static_cast<std::size_t>(at)] = (bits & bit(static_cast<CharacterClass>(c))) != 0
                                                 ? ends[static_cast<std::size_t>(after)]
                                                 : at;
      }
      after = at;
    }
  }

  std::vector<Annotation> run() {
    std::vector<Annotation> found;
    for (std::int32_t at = 0; at < length_;) {
      if (auto match = matchAt(at)) {
        found.push_back(*match);
        at = match->end;
      } else {
        at = nextCodePoint(at);
      }
    }
    return found;
  }

 private:
  std::optional<Annotation> matchAt(std::int32_t start) {
    const char16_t first = text_[start];
    if (first == u'@' || first == u'#') {
      const std::int32_t next = start + 1;
      const CharacterClass body = first == u'@' ? kMention : kToken;
      if (!has(next, body)) return std::nullopt;
      return withAddress(start, runEnd(body, next));
    }
    const std::int32_t prefixEnd = linkPrefixEnd(start);
    if (prefixEnd == kNone || !has(prefixEnd, kToken)) return std::nullopt;
    // A shorter run than the whole one is followed by a token character,
    // which neither a line break nor the address can start with.
    const std::int32_t tokenEnd = runEnd(kToken, prefixEnd);
    const std::int32_t continued = continuationEnd(tokenEnd);
    if (continued != kNone) {
      if (auto match = withAddress(start, continued)) return match;
    }
    return withAddress(start, tokenEnd);
  }

  // The token [start, tokenEnd) followed by blanks and "(" + address + ")".
  std::optional<Annotation> withAddress(std::int32_t start, std::int32_t tokenEnd) const {
    const std::int32_t open = runEnd(kBlank, tokenEnd);
    if (open >= length_ || text_[open] != u'(') return std::nullopt;
    const std::int32_t schemeEnd = schemeEndAt(open + 1);
    if (schemeEnd == kNone || !has(schemeEnd, kAddress)) return std::nullopt;
    const std::int32_t addressEnd = runEnd(kAddress, schemeEnd);
    if (addressEnd >= length_ || text_[addressEnd] != u')') return std::nullopt;
    return Annotation{start, addressEnd + 1, start, tokenEnd, open + 1, addressEnd};
  }

  // After "https?://" or "www." at `at` (any letter case), or kNone.
  std::int32_t linkPrefixEnd(std::int32_t at) const {
    if (const std::int32_t end = schemeEndAt(at); end != kNone) return end;
    if (letters(at, u"www") && at + 3 < length_ && text_[at + 3] == u'.') return at + 4;
    return kNone;
  }

  // After "http://" or "https://" at `at` (any letter case; the long s folds
  // to "s"), or kNone.
  std::int32_t schemeEndAt(std::int32_t at) const {
    if (!letters(at, u"http")) return kNone;
    at += 4;
    if (at < length_ && ((text_[at] | 0x20) == u's' || text_[at] == u'\u017F')) ++at;
    if (at + 3 > length_ || text_[at] != u':' || text_[at + 1] != u'/' || text_[at + 2] != u'/') {
      return kNone;
    }
    return at + 3;
  }

  // True when the ASCII lower-case `word` stands at `at` in any letter case.
  bool letters(std::int32_t at, std::u16string_view word) const {
    if (length_ - at < static_cast<std::int32_t>(word.size())) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if ((text_[at + static_cast<std::int32_t>(i)] | 0x20) != word[i]) return false;
    }
    return true;
  }

  // The end of the optional run-on of a link at `at`: further lines of link
  // characters, then a line holding "…". Each line's result is remembered, so
  // a chain of lines is walked once however many tokens lead into it.
  std::int32_t continuationEnd(std::int32_t at) {
    std::vector<std::int32_t>& walked = walked_;
    walked.clear();
    std::int32_t result = kNone;
    for (;;) {
      if (const std::int32_t known = continuation_[static_cast<std::size_t>(at)];
          known != kUnknown) {
        result = known;
        break;
      }
      walked.push_back(at);
      if (at + 1 >= length_ || text_[at] != u'\n') break;
      if (text_[at + 1] == u'\u2026') {
        result = at + 2;
        break;
      }
      if (!has(at + 1, kLinkLine)) break;
      at = runEnd(kLinkLine, at + 1);
    }
    for (std::int32_t position : walked) continuation_[static_cast<std::size_t>(position)] = result;
    return result;
  }

  bool has(std::int32_t at, CharacterClass c) const { return at < length_ && runEnd(c, at) > at; }

  std::int32_t runEnd(CharacterClass c, std::int32_t at) const {
    return runEnds_[static_cast<std::size_t>(c)][static_cast<std::size_t>(at)];
  }

  std::int32_t nextCodePoint(std::int32_t at) const {
    U16_FWD_1(text_, at, length_);
    return at;
  }

  const char16_t* text_;
  std::int32_t length_;
  std::array<std::int32_t*, kClassCount>
      runEnds_{};  // per class: where the run from each offset ends
  std::int32_t* continuation_ = nullptr;
  std::vector<std::int32_t>
      walked_;  // the lines of one continuationEnd call  // per offset: continuationEnd, once known
};

}  // namespace

std::vector<Annotation> AnnotationScanner::find(std::u16string_view text) {
  // Every match holds "(" followed by its address.
  if (text.find(u'(') == std::u16string_view::npos) return {};
  thread_local std::vector<std::int32_t> scratch;
  std::vector<Annotation> found = Scan(text, scratch).run();
  // A text of extraordinary length does not leave its tables behind.
  if (scratch.capacity() > (1u << 20)) std::vector<std::int32_t>().swap(scratch);
  return found;
}

}  // namespace stowlet
