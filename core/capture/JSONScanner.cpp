/*
 * Walks JSON text with a single cursor and checks its grammar without building a tree. A caller
 * steps through the outer structure with peek, consume and expect, takes keys with string() and
 * whole raw values with value(), and calls expectEnd last to refuse trailing text. All of them
 * share the cursor and the nesting depth, so brackets opened by the caller count towards the limit
 * inside value(). Every failure throws DecodingError with simdjson's message for the matching
 * error code, and the cursor is not put back.
 */
#include "capture/JSONScanner.h"

#include <simdjson.h>

#include <cmath>
#include <cstdlib>

#include "capture/JSONCoding.h"

namespace stowlet {
namespace {

constexpr std::size_t kMaxDepth = 1024;  // the parser's default

[[noreturn]] void failWith(simdjson::error_code error) {
  throw DecodingError(std::string("The data is not valid JSON: ") + simdjson::error_message(error));
}

bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the digits fit below or at `limit` (both without sign or leading
// zeros, `limit` of the longest length allowed).
bool withinDigits(std::string_view digits, std::string_view limit) {
  // With equal lengths, text order is number order, and without leading zeros a shorter run is the
  // smaller number. No conversion is needed, so nothing can overflow.
  return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
}

}  // namespace

JSONScanner::JSONScanner(std::string_view text) : text_(text) {
  // Checked once up front so the rest can go byte by byte: in valid UTF-8 no byte of a multi-byte
  // character can pass for a quote, backslash or bracket.
  if (!simdjson::validate_utf8(text.data(), text.size())) failWith(simdjson::UTF8_ERROR);
}

void JSONScanner::skipWhitespace() {
  while (pos_ < text_.size() && isWhitespace(text_[pos_])) ++pos_;
}

char JSONScanner::peek() {
  skipWhitespace();
  // A NUL byte in the text gives the same result as the end, so callers that care also compare the
  // cursor with the size.
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

void JSONScanner::enter() {
  // Depth 1024 is accepted; the bracket that would make it 1025 fails.
  if (++depth_ > kMaxDepth) failWith(simdjson::DEPTH_ERROR);
}

bool JSONScanner::consume(char c) {
  if (peek() != c || pos_ == text_.size()) return false;
  ++pos_;
  if (c == '{' || c == '[') enter();
  // The check keeps a stray closing bracket from taking the depth below zero.
  if ((c == '}' || c == ']') && depth_ > 0) --depth_;
  return true;
}

void JSONScanner::expect(char c) {
  if (!consume(c)) failStructure();
}

void JSONScanner::failStructure() const {
  // Blank text is reported as empty, anything else as a structural error.
  failWith(text_.find_first_not_of(" \t\n\r") == std::string_view::npos ? simdjson::EMPTY
                                                                        : simdjson::TAPE_ERROR);
}

void JSONScanner::expectEnd() {
  if (peek() != '\0' || pos_ != text_.size()) failStructure();
}

// A number, literal or string must end where whitespace, punctuation or the
// text does.
void JSONScanner::requireTokenEnd(int error) const {
  if (pos_ == text_.size()) return;
  const char c = text_[pos_];
  // Refuses run-on tokens such as 12x or truefalse. An opening bracket ends a token too; whether
  // it may stand there is left to the code that reads it next.
  if (isWhitespace(c) || c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}') {
    return;
  }
  failWith(static_cast<simdjson::error_code>(error));
}

void JSONScanner::skipEscape() {
  // At the character after the backslash.
  if (pos_ >= text_.size()) failWith(simdjson::UNCLOSED_STRING);
  const char c = text_[pos_++];
  if (c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' ||
      c == 't') {
    return;
  }
  if (c != 'u') failWith(simdjson::STRING_ERROR);
  // Reads the four hex digits of one UTF-16 unit: 00E9 gives 14 * 16 + 9 = 233.
  const auto unit = [&]() {
    if (text_.size() - pos_ < 4) failWith(simdjson::STRING_ERROR);
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexValue(text_[pos_++]);
      if (digit < 0) failWith(simdjson::STRING_ERROR);
      value = value * 16 + digit;
    }
    return value;
  };
  const int first = unit();
  // A low surrogate is only valid as the second half of a pair, so D83D followed by DE00 passes
  // but DE00 alone fails.
  if (first >= 0xDC00 && first <= 0xDFFF) failWith(simdjson::STRING_ERROR);
  if (first >= 0xD800 && first <= 0xDBFF) {
    // A high surrogate must be followed by the escape of a low one.
    if (text_.substr(pos_, 2) != "\\u") failWith(simdjson::STRING_ERROR);
    pos_ += 2;
    const int second = unit();
    if (second < 0xDC00 || second > 0xDFFF) failWith(simdjson::STRING_ERROR);
  }
}

void JSONScanner::skipString() {
  ++pos_;  // the opening quote
  for (;;) {
    if (pos_ >= text_.size()) failWith(simdjson::UNCLOSED_STRING);
    const char c = text_[pos_++];
    if (c == '"') break;
    if (c == '\\') {
      skipEscape();
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // The test goes through unsigned char because char may be signed, and the bytes of non-ASCII
      // characters would then be negative and count as control characters.
      failWith(simdjson::UNESCAPED_CHARS);
    }
  }
  requireTokenEnd(simdjson::TAPE_ERROR);
}

void JSONScanner::skipNumber() {
  const std::size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  const auto digits = [&] {
    const std::size_t first = pos_;
    while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
    if (pos_ == first) failWith(simdjson::NUMBER_ERROR);
  };
  const std::size_t integerStart = pos_;
  // A leading zero stands alone: in 012 the integer part ends after the 0, and requireTokenEnd
  // then refuses the 1.
  if (pos_ < text_.size() && text_[pos_] == '0') {
    ++pos_;
  } else {
    digits();
  }
  const std::size_t integerEnd = pos_;
  bool whole = true;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    digits();
    whole = false;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    digits();
    whole = false;
  }
  requireTokenEnd(simdjson::NUMBER_ERROR);

  if (whole) {
    // Whole numbers are read as 64-bit integers, signed or not.
    const std::string_view magnitude = text_.substr(integerStart, integerEnd - integerStart);
    // The limits are the 64-bit extremes, so 18446744073709551615 passes and 18446744073709551616
    // fails, as does a negative number below -9223372036854775808. A number with a fraction or
    // exponent, such as 1e30, is judged as a double below.
    const bool fits = negative ? withinDigits(magnitude, "9223372036854775808")
                               : withinDigits(magnitude, "18446744073709551615");
    if (!fits) failWith(simdjson::NUMBER_ERROR);
  } else {
    // Others must have a finite double value; underflow to zero is fine.
    const std::string token(text_.substr(start, pos_ - start));
    // strtod needs terminated text, hence the copy. 1e400 becomes infinite and is refused.
    if (std::isinf(std::strtod(token.c_str(), nullptr))) failWith(simdjson::NUMBER_ERROR);
  }
}

void JSONScanner::skipAtom() {
  const char first = text_[pos_];
  const std::string_view word = first == 't' ? "true" : first == 'f' ? "false" : "null";
  const simdjson::error_code error = first == 't'   ? simdjson::T_ATOM_ERROR
                                     : first == 'f' ? simdjson::F_ATOM_ERROR
                                                    : simdjson::N_ATOM_ERROR;
  // Near the end of the text substr returns fewer characters, so a cut-off word like "tru"
  // mismatches instead of reading past the end.
  if (text_.substr(pos_, word.size()) != word) failWith(error);
  pos_ += word.size();
  requireTokenEnd(error);
}

// Checks one complete value and returns its source text undecoded, leaving the cursor just after
// it. Nesting is kept in `open` instead of by recursion, so deep input does not use up the call
// stack. For {"a":[1,2]} it holds { and then {[, and is empty again after the last brace.
std::string_view JSONScanner::value() {
  skipWhitespace();
  const std::size_t begin = pos_;
  // The brackets open inside this value, innermost last.
  std::string open;
  const auto key = [&] {
    if (peek() != '"') failStructure();
    skipString();
    expect(':');
  };
  for (;;) {
    // A value is due.
    skipWhitespace();
    if (pos_ >= text_.size()) failStructure();
    const char c = text_[pos_];
    bool scalar = true;
    if (c == '{' || c == '[') {
      ++pos_;
      enter();
      open.push_back(c);
      const char close = c == '{' ? '}' : ']';
      // An empty container is already a finished value. Otherwise the loop goes round for the
      // first element, after the key if it is an object.
      if (peek() == close) {
        ++pos_;
        --depth_;
        open.pop_back();
      } else {
        if (c == '{') key();
        scalar = false;
      }
    } else if (c == '"') {
      skipString();
    } else if (c == '-' || isDigit(c)) {
      skipNumber();
    } else if (c == 't' || c == 'f' || c == 'n') {
      skipAtom();
    } else {
      failStructure();
    }
    if (!scalar) continue;

    // A value ended: the containers around it go on or close.
    for (;;) {
      if (open.empty()) return text_.substr(begin, pos_ - begin);
      const char close = open.back() == '{' ? '}' : ']';
      const char next = peek();
      if (next == ',' && pos_ < text_.size()) {
        ++pos_;
        // After a comma another member is required, so [1,] and {"a":1,} both fail.
        if (open.back() == '{') key();
        break;
      }
      if (next != close || pos_ == text_.size()) failStructure();
      ++pos_;
      --depth_;
      // The closed container is itself a value that has ended, so the loop checks the one around
      // it; this is how ]} closes both.
      open.pop_back();
    }
  }
}

std::string JSONScanner::string() {
  if (peek() != '"') failStructure();
  const std::size_t begin = pos_;
  skipString();
  const std::string_view quoted = text_.substr(begin, pos_ - begin);
  // Without escapes the content is just the text between the quotes.
  if (quoted.find('\\') == std::string_view::npos) {
    return std::string(quoted.substr(1, quoted.size() - 2));
  }
  // Escapes are rare in keys; the parser undoes them.
  const simdjson::padded_string padded(quoted);
  simdjson::dom::parser parser;
  std::string_view unescaped;
  if (parser.parse(padded).get_string().get(unescaped) != simdjson::SUCCESS) {
    failWith(simdjson::STRING_ERROR);
  }
  // The view points into the parser's buffer, which goes away on return, so the text is copied
  // out.
  return std::string(unescaped);
}

}  // namespace stowlet
