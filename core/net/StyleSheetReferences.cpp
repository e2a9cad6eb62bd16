/*
 * Finds the url() tokens and @import rules of a style sheet in one pass and lets callers replace
 * them in place. Scanner moves a single position, at_, forward through the text; each read
 * function starts at the token's first character and leaves at_ where scanning goes on. Comments,
 * strings and escapes are consumed whole, which keeps their contents from being matched. The
 * recorded offsets refer to the original text, and rewriteStyleSheet() copies the gaps between
 * them unchanged.
 */
#include "net/StyleSheetReferences.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace stowlet {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Bytes from 0x80 up belong to non-ASCII characters, which CSS allows in names. The casts are
// needed because isalnum() is undefined for a negative char.
bool isNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The caller must have checked the character with isxdigit(). For 'f' this gives 102 - 97 + 10 =
// 15.
unsigned long hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned long>(c - '0');
  const int lower = std::tolower(static_cast<unsigned char>(c));
  return static_cast<unsigned long>(lower - 'a') + 10;
}

// `word` has to be in lower case, as only the text is folded. `at` may equal the text's size but
// not exceed it, or the subtraction would wrap around.
bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  return true;
}

// Reads the style sheet once, left to right; every loop advances.
class Scanner {
 public:
  explicit Scanner(std::string_view css) : css_(css) {}

  std::vector<StyleReference> run() {
    while (at_ < css_.size()) {
      const char c = css_[at_];
      if (c == '/' && at_ + 1 < css_.size() && css_[at_ + 1] == '*') {
        skipComment();
      } else if (c == '"' || c == '\'') {
        // Read only to step over it; the value is dropped.
        readString();
      } else if (c == '\\') {
        // Skips the escaped character too, so that an escaped quote outside a string does not open
        // one. The minimum holds at_ at the end when the backslash is the last byte.
        at_ = std::min(css_.size(), at_ + 2);
      } else if (c == '@' && startsWithNoCase(css_, at_ + 1, "import") &&
                 (at_ + 7 >= css_.size() || !isNameCharacter(css_[at_ + 7]))) {
        // The character after the keyword must not continue a name, so "@important" does not get
        // here.
        readImport();
      } else if ((c == 'u' || c == 'U') && startsWithNoCase(css_, at_, "url(") &&
                 (at_ == 0 || !isNameCharacter(css_[at_ - 1]))) {
        // The character before must not belong to a name either, so the end of "myurl(" is not
        // taken for a url token. After a malformed token nothing is recorded and scanning resumes
        // where readURL() stopped.
        const std::size_t start = at_;
        if (std::optional<std::string> address = readURL()) {
          references_.push_back({StyleReference::Kind::url, start, at_, std::move(*address), {}});
        }
      } else {
        ++at_;
      }
    }
    // Moves the list out of the member, so a Scanner is good for one run.
    return std::move(references_);
  }

 private:
  void skipComment() {
    const std::size_t end = css_.find("*/", at_ + 2);
    at_ = end == std::string_view::npos ? css_.size() : end + 2;
  }

  void skipSpaceAndComments() {
    while (at_ < css_.size()) {
      if (isSpace(css_[at_])) {
        ++at_;
      } else if (css_[at_] == '/' && at_ + 1 < css_.size() && css_[at_ + 1] == '*') {
        skipComment();
      } else {
        return;
      }
    }
  }

  // A quoted string from its opening quote on; its value with escapes undone.
  std::string readString() {
    const char quote = css_[at_++];
    std::string value;
    while (at_ < css_.size()) {
      const char c = css_[at_];
      if (c == quote) {
        ++at_;
        break;
      }
      // The newline is left unread for the caller. Text after an unclosed quote is thus scanned
      // again from the next line on, not swallowed to the end.
      if (c == '\n') break;  // an unclosed string ends at the line
      if (c == '\\') {
        at_ = readEscape(value);
        continue;
      }
      value += c;
      ++at_;
    }
    return value;
  }

  // The escape at `at_` (a backslash) appended to `value`; returns where the
  // text goes on. Hexadecimal escapes become their UTF-8 character.
  std::size_t readEscape(std::string& value) {
    // at_ itself is not changed here; callers assign the returned position. A backslash at the
    // very end adds nothing to the value.
    std::size_t i = at_ + 1;
    if (i >= css_.size()) return i;
    if (css_[i] == '\n') return i + 1;  // a line continuation
    if (std::isxdigit(static_cast<unsigned char>(css_[i])) == 0) {
      value += css_[i];
      return i + 1;
    }
    unsigned long code = 0;
    std::size_t digits = 0;
    // At most six digits belong to an escape, so "\000041b" is "A" followed by a plain "b".
    while (i < css_.size() && digits < 6 && std::isxdigit(static_cast<unsigned char>(css_[i]))) {
      code = code * 16 + hexValue(css_[i]);
      ++i;
      ++digits;
    }
    // One whitespace character after the digits ends the escape and is part of it: "\41 b" gives
    // "Ab".
    if (i < css_.size() && isSpace(css_[i])) ++i;
    // Zero, surrogates and values beyond Unicode have no valid character and become U+FFFD, the
    // replacement character.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    appendUTF8(value, code);
    return i;
  }

  // Expects a code point already checked by readEscape(). U+20AC takes the three-byte branch: 0xE0
  // | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
  static void appendUTF8(std::string& out, unsigned long code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // A url( token from its "u" on; nullopt (and the text consumed up to where
  // it went wrong) for a malformed one, which CSS ignores.
  std::optional<std::string> readURL() {
    at_ += 4;
    while (at_ < css_.size() && isSpace(css_[at_])) ++at_;
    std::string value;
    if (at_ < css_.size() && (css_[at_] == '"' || css_[at_] == '\'')) {
      value = readString();
      while (at_ < css_.size() && isSpace(css_[at_])) ++at_;
      // After a quoted address only whitespace may come before the parenthesis; anything else
      // makes the token malformed.
      if (at_ >= css_.size() || css_[at_] != ')') return std::nullopt;
      ++at_;
      return value;
    }
    while (at_ < css_.size()) {
      const char c = css_[at_];
      if (c == ')') {
        ++at_;
        while (!value.empty() && isSpace(value.back())) value.pop_back();
        return value;
      }
      if (c == '\\') {
        at_ = readEscape(value);
        continue;
      }
      // at_ stays on the offending character, so run() sees a quote as the start of a string and
      // steps over it properly.
      if (c == '"' || c == '\'' || c == '(') return std::nullopt;
      value += c;
      ++at_;
    }
    return std::nullopt;
  }

  void readImport() {
    const std::size_t start = at_;
    // Steps over "@import", which run() has already matched.
    at_ += 7;
    skipSpaceAndComments();
    std::optional<std::string> address;
    if (at_ < css_.size() && (css_[at_] == '"' || css_[at_] == '\'')) {
      address = readString();
    } else if (startsWithNoCase(css_, at_, "url(")) {
      address = readURL();
    }
    // The rest of the rule is its media list; the rule ends at a semicolon
    // (or a block, or the text's end, which CSS also takes as its end).
    const std::size_t mediaStart = at_;
    // Strings are read whole, so a semicolon or brace inside one does not end the rule.
    while (at_ < css_.size() && css_[at_] != ';' && css_[at_] != '{' && css_[at_] != '}') {
      if (css_[at_] == '"' || css_[at_] == '\'') {
        readString();
      } else {
        ++at_;
      }
    }
    std::string media(css_.substr(mediaStart, at_ - mediaStart));
    const bool ended = at_ < css_.size() && css_[at_] == ';';
    if (ended) ++at_;
    // A rule without a readable address, or one cut off by a brace, is consumed but not reported.
    // The brace itself stays for run() to pass.
    if (!address || !(ended || at_ >= css_.size())) return;
    while (!media.empty() && isSpace(media.back())) media.pop_back();
    while (!media.empty() && isSpace(media.front())) media.erase(media.begin());
    // For "@import url(a.css) print;" the start is 0, the media text runs from 18 to 24, and the
    // end is 25, past the semicolon. The address is "a.css" and the media "print".
    references_.push_back(
        {StyleReference::Kind::import, start, at_, std::move(*address), std::move(media)});
  }

  std::string_view css_;
  std::size_t at_ = 0;
  std::vector<StyleReference> references_;
};

}  // namespace

// The references own their strings, so they stay usable after `css` is gone; their offsets mean
// something only with that same text.
std::vector<StyleReference> styleReferences(std::string_view css) {
  return Scanner(css).run();
}

std::string rewriteStyleSheet(std::string_view css,
                              FunctionRef<std::string(const StyleReference&)> replace) {
  std::string out;
  out.reserve(css.size());
  std::size_t done = 0;
  for (const StyleReference& reference : styleReferences(css)) {
    // Relies on references being in order and not overlapping, otherwise this unsigned subtraction
    // would wrap. What `replace` returns is inserted as it is, so it must supply a complete token
    // or rule, including an @import's semicolon.
    out.append(css.substr(done, reference.start - done));
    out += replace(reference);
    done = reference.end;
  }
  out.append(css.substr(done));
  return out;
}

std::string styleElementText(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  for (std::size_t i = 0; i < css.size(); ++i) {
    if (css[i] == '<' && i + 1 < css.size() && css[i + 1] == '/' &&
        startsWithNoCase(css, i + 2, "style")) {
      // "</style" becomes "<\/style". The extra step skips the slash, which was just written, and
      // the letters after it are copied as they stand, in their own case.
      out += "<\\/";
      ++i;
      continue;
    }
    out += css[i];
  }
  return out;
}

}  // namespace stowlet
