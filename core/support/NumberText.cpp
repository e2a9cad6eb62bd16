/*
 * Turns doubles into text and text into numbers with to_chars and from_chars, which ignore the
 * locale, so the decimal separator stays a point. Both parsers require the whole text to be
 * consumed. They differ in how they fail: parseDouble throws, parseInteger returns nullopt.
 */
#include "support/NumberText.h"

#include <charconv>
#include <stdexcept>
#include <system_error>

namespace stowlet {

std::string numberText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) throw std::invalid_argument("number cannot be written as text");
  // to_chars writes no terminating zero, so the returned end sets the length.
  return std::string(buffer, end);
}

std::string numberText(std::int64_t value) {
  return std::to_string(value);
}

double parseDouble(const std::string& text) {
  double value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end) throw std::invalid_argument("not a number: " + text);
  return value;
}

std::optional<std::int64_t> parseInteger(std::string_view text, IntegerSign sign,
                                         std::int64_t least, std::int64_t most) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin == end) return std::nullopt;
  const bool signedText = *begin == '+' || *begin == '-';
  if (signedText && sign == IntegerSign::refused) return std::nullopt;
  // from_chars reads a '-' but not a '+'; after a '+' only digits may follow,
  // so that "+-1" fails.
  if (*begin == '+' && (++begin == end || *begin < '0' || *begin > '9')) return std::nullopt;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // Overflow of 64 bits shows in ec, trailing text in ptr: "12a" stops at 'a'. With least 0 and
  // most 10, "11" gives nullopt.
  if (ec != std::errc() || ptr != end || value < least || value > most) return std::nullopt;
  return value;
}

}  // namespace stowlet
