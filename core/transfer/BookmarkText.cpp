/*
 * Cleans up the raw text of bookmark fields with independent, stateless functions.
 * decodeReferences finds each reference, has referenced() turn it into a code point and appendUTF8
 * write it out. parseDate tries a bare number first, then parseInternetDateTime, then plainDate,
 * which counts days through daysFromCivil. Dates and references that cannot be understood give
 * nullopt rather than an exception.
 */
#include "transfer/BookmarkText.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "support/InternetDate.h"
#include "support/NumberText.h"
#include "support/Text.h"

namespace stowlet::bookmark_text {
namespace {

// The named references bookmark exports use; the rest of HTML's list is
// rare in titles, and an unknown name is kept as written rather than lost.
constexpr std::array<std::pair<std::string_view, char32_t>, 31> kNamed{{
    {"amp", U'&'},         {"lt", U'<'},          {"gt", U'>'},          {"quot", U'"'},
    {"apos", U'\''},       {"nbsp", U'\u00A0'},   {"copy", U'\u00A9'},   {"reg", U'\u00AE'},
    {"trade", U'\u2122'},  {"hellip", U'\u2026'}, {"mdash", U'\u2014'},  {"ndash", U'\u2013'},
    {"lsquo", U'\u2018'},  {"rsquo", U'\u2019'},  {"ldquo", U'\u201C'},  {"rdquo", U'\u201D'},
    {"laquo", U'\u00AB'},  {"raquo", U'\u00BB'},  {"middot", U'\u00B7'}, {"bull", U'\u2022'},
    {"euro", U'\u20AC'},   {"pound", U'\u00A3'},  {"eacute", U'\u00E9'}, {"egrave", U'\u00E8'},
    {"aacute", U'\u00E1'}, {"agrave", U'\u00E0'}, {"uuml", U'\u00FC'},   {"ouml", U'\u00F6'},
    {"auml", U'\u00E4'},   {"szlig", U'\u00DF'},  {"ccedil", U'\u00E7'},
}};

// Zero, surrogates and values above 0x10FFFF become U+FFFD, so whatever number a reference held,
// the output stays valid UTF-8. For example 0xE9 takes the two-byte branch: 0xC0 | 3 and 0x80 |
// 0x29 give C3 A9.
void appendUTF8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// `name` is the text between '&' and ';'. Names match by exact case. A number is returned without
// a range check, which appendUTF8 makes.
std::optional<char32_t> referenced(std::string_view name) {
  if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // Eight digits cannot overflow 32 bits: the largest hex value is 0xFFFFFFFF.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return std::nullopt;
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    return static_cast<char32_t>(value);
  }
  for (const auto& [known, c] : kNamed) {
    if (known == name) return c;
  }
  return std::nullopt;
}

// Days since 1970 of a civil date (Howard Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969, era
  // 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 is 719468, so the result is 0.
  y -= m <= 2;
  // Rounds down for negative years too: January of year 0 becomes year -1, which is era -1 with
  // yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD", read as UTC.
std::optional<double> plainDate(std::string_view text) {
  auto number = [&](std::size_t at, std::size_t length) -> std::optional<std::int64_t> {
    if (at + length > text.size()) return std::nullopt;
    return parseInteger(text.substr(at, length), IntegerSign::refused);
  };
  // The length test must come first, as it makes the two index reads valid.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31)
    return std::nullopt;
  std::int64_t seconds = 0;
  // A time counts only when complete to the second. "2024-01-02 03:04" has 16 characters, neither
  // 19 nor exactly 10, and is refused.
  if (text.size() >= 19 && (text[10] == ' ' || text[10] == 'T') && text[13] == ':' &&
      text[16] == ':') {
    const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!hour || !minute || !second) return std::nullopt;
    seconds = *hour * 3600 + *minute * 60 + *second;
  } else if (text.size() != 10) {
    return std::nullopt;
  }
  return static_cast<double>(
      daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
      seconds);
}

}  // namespace

// The whole text is read one way or the other, never mixed. A lone byte E9 is not valid UTF-8, so
// it is read as é and comes out as C3 A9.
std::string asUTF8(std::string_view bytes) {
  if (isValidUTF8(bytes)) return std::string(bytes);
  const icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), "windows-1252");
  std::string out;
  text.toUTF8String(out);
  return validUTF8(out);
}

// One pass, with the output never scanned again, so "&amp;lt;" gives "&lt;" and not "<".
std::string decodeReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t amp = text.find('&', at);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(at, amp - at));
    const std::size_t semicolon = text.find(';', amp + 1);
    std::optional<char32_t> c;
    // Allows at most nine characters between '&' and ';', enough for every name in kNamed, so a
    // far-off semicolon is not taken for the end of a reference.
    if (semicolon != std::string_view::npos && semicolon - amp <= 10) {
      c = referenced(text.substr(amp + 1, semicolon - amp - 1));
    }
    if (c) {
      appendUTF8(out, *c);
      at = semicolon + 1;
    } else {
      out += '&';
      // Steps past the '&' alone, so a real reference inside the rejected stretch is still found:
      // in "a & b &lt; c" the first try sees " b &lt" and fails, the second decodes "&lt;".
      at = amp + 1;
    }
  }
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

std::optional<double> parseDate(std::string_view raw) {
  const std::string_view text = asciiTrimmed(raw);
  if (text.empty()) return std::nullopt;
  // All-digit text is taken as a Unix time whatever its length, so "20240102" is a count of
  // seconds, not a day.
  if (const auto whole = parseInteger(text, IntegerSign::refused)) {
    double value = static_cast<double>(*whole);
    // Seconds until the year 5138, then milliseconds, then microseconds.
    if (value > 1e14) {
      // Both 1,700,000,000,000,000 here and 1,700,000,000,000 in the next branch come out as
      // 1,700,000,000 seconds.
      value /= 1e6;
    } else if (value > 1e11) {
      value /= 1e3;
    }
    if (value <= 0) return std::nullopt;
    return value;
  }
  // Text that parses but is not after 1970 ends the search here; later forms are not tried.
  if (const auto time = parseInternetDateTime(text)) return *time > 0 ? time : std::nullopt;
  if (const auto time = plainDate(text)) return *time > 0 ? time : std::nullopt;
  // RFC 3339 with fractions of a second other than milliseconds, or no zone.
  if (text.size() > 19 && text[10] == 'T') {
    std::string zoned(text.substr(0, 19));
    zoned += 'Z';
    if (const auto time = parseInternetDateTime(zoned)) return *time > 0 ? time : std::nullopt;
  }
  return std::nullopt;
}

// Each character of `separators` splits by itself.
std::vector<std::string> splitList(std::string_view text, std::string_view separators) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  // `at` may equal the size after a trailing separator; that round finds an empty piece, drops it
  // and moves past the end.
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(separators, at), text.size());
    std::string piece = trimmed(text.substr(at, end - at));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    at = end + 1;
  }
  return pieces;
}

}  // namespace stowlet::bookmark_text
