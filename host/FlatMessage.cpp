/*
 * Reads a JSON object whose values are strings, integers, true, false or null in one forward pass,
 * without a general parser. A cursor moves over the body, and each helper consumes what it
 * accepts. Anything outside this subset, such as a nested object, an escape or a fraction, makes
 * the whole read return nullopt instead of a partial object, so nullopt does not mean that the
 * body is invalid JSON.
 */
#include "FlatMessage.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace stowlet {
namespace {

class FlatReader {
 public:
  explicit FlatReader(std::string_view body) : body_(body) {}

  std::optional<nlohmann::json> object() {
    nlohmann::json result = nlohmann::json::object();
    skipSpace();
    if (!take('{')) return std::nullopt;
    skipSpace();
    if (!take('}')) {
      for (;;) {
        // A key is required after each comma, so {"a":1,} is refused here.
        std::optional<std::string_view> key = string();
        if (!key) return std::nullopt;
        skipSpace();
        if (!take(':')) return std::nullopt;
        skipSpace();
        std::optional<nlohmann::json> value = scalar();
        if (!value) return std::nullopt;
        // As the parser does, a repeated key keeps its last value.
        result[std::string(*key)] = std::move(*value);
        skipSpace();
        if (take('}')) break;
        if (!take(',')) return std::nullopt;
        skipSpace();
      }
    }
    skipSpace();
    // Only whitespace may follow the closing brace.
    if (at_ != body_.size()) return std::nullopt;
    return result;
  }

 private:
  void skipSpace() {
    while (at_ < body_.size() &&
           (body_[at_] == ' ' || body_[at_] == '\t' || body_[at_] == '\n' || body_[at_] == '\r')) {
      ++at_;
    }
  }

  bool take(char wanted) {
    if (at_ >= body_.size() || body_[at_] != wanted) return false;
    ++at_;
    return true;
  }

  // A string of printable ASCII without escapes; nullopt for any other.
  std::optional<std::string_view> string() {
    if (!take('"')) return std::nullopt;
    const char* start = body_.data() + at_;
    // The first quote found may be an escaped one, but then the backslash before it is part of the
    // text and the loop below refuses the string.
    const void* end = std::memchr(start, '"', body_.size() - at_);
    if (end == nullptr) return std::nullopt;
    const std::string_view text(start,
                                static_cast<std::size_t>(static_cast<const char*>(end) - start));
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte > 0x7e || c == '\\') return std::nullopt;
    }
    // Steps over the closing quote too. The returned view points into the body, so callers copy
    // it.
    at_ += text.size() + 1;
    return text;
  }

  std::optional<nlohmann::json> scalar() {
    if (at_ >= body_.size()) return std::nullopt;
    const char first = body_[at_];
    if (first == '"') {
      std::optional<std::string_view> text = string();
      if (!text) return std::nullopt;
      return nlohmann::json(std::string(*text));
    }
    for (const auto& [word, value] : {std::pair<std::string_view, nlohmann::json>{"true", true},
                                      {"false", false},
                                      {"null", nullptr}}) {
      // A longer word such as "trueish" matches here too, but object() then finds neither a comma
      // nor a brace and refuses it.
      if (body_.substr(at_, word.size()) == word) {
        at_ += word.size();
        return value;
      }
    }
    // An opening bracket or brace also ends up here and fails for want of digits.
    return integer();
  }

  // -?(0|[1-9][0-9]*) of at most 18 digits, held as the parser holds it:
  // unsigned when not negative. Fractions and exponents are the parser's.
  std::optional<nlohmann::json> integer() {
    const std::size_t start = at_;
    const bool negative = take('-');
    const std::size_t digits = at_;
    while (at_ < body_.size() && body_[at_] >= '0' && body_[at_] <= '9') ++at_;
    const std::size_t count = at_ - digits;
    // Refuses a lone minus sign and leading zeros: "01" has two digits and starts with 0, while
    // "0" passes.
    if (count == 0 || count > 18 || (count > 1 && body_[digits] == '0')) return std::nullopt;
    if (at_ < body_.size() && (body_[at_] == '.' || body_[at_] == 'e' || body_[at_] == 'E')) {
      return std::nullopt;
    }
    std::int64_t value = 0;
    // The result needs no check: 18 digits reach at most 999999999999999999, which fits in 64
    // signed bits.
    std::from_chars(body_.data() + start, body_.data() + at_, value);
    if (negative) return nlohmann::json(value);
    return nlohmann::json(static_cast<std::uint64_t>(value));
  }

  std::string_view body_;
  // Stays at or below the body's size. It is not moved back on failure, since a failure ends the
  // read.
  std::size_t at_ = 0;
};

}  // namespace

std::optional<nlohmann::json> readFlatMessage(std::string_view body) {
  return FlatReader(body).object();
}

}  // namespace stowlet
