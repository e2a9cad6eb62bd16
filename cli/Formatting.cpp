/*
 * Turns counts, sizes, times, text and JSON into the strings that commands print. Dates go through
 * one local-time helper, and printed text passes the control-character escaper, before any cutting
 * to length. The separators and the ellipsis choose their UTF-8 or ASCII form by a locale check
 * made once and kept for the rest of the process.
 */
#include "Formatting.h"

#include <nlohmann/json.hpp>

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "support/ControlCharacters.h"
#include "support/Graphemes.h"

namespace stowlet::cli {
namespace {

std::string localTime(double seconds, const char* format) {
  // Rounding down, not toward zero, keeps times before 1970 in their own second: -0.5 becomes -1,
  // not 0.
  const auto time = static_cast<std::time_t>(std::floor(seconds));
  std::tm parts{};
  if (!localtime_r(&time, &parts)) return "?";
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, format, &parts);
  return std::string(text, length);
}

// Asked of the environment's locale without changing the process's own.
bool utf8Locale() {
  static const bool utf8 = [] {
    const locale_t environment = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (environment == static_cast<locale_t>(nullptr)) return false;
    // Copied into a string before the locale is freed, since the returned pointer may not outlive
    // it.
    const std::string codeset = ::nl_langinfo_l(CODESET, environment);
    ::freelocale(environment);
    return codeset == "UTF-8";
  }();
  return utf8;
}

}  // namespace

const char* dotSeparator() {
  return utf8Locale() ? " \u00B7 " : " - ";
}

const char* timesSign() {
  return utf8Locale() ? " \u00D7 " : " x ";
}

const char* ellipsis() {
  return utf8Locale() ? "\u2026" : "...";
}

std::string counted(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string countedItems(std::size_t count) {
  return counted(static_cast<std::int64_t>(count), "item", "items");
}

std::string humanBytes(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static constexpr const char* units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000;
  std::size_t unit = 0;
  // Decide the unit on the rounded figure, so 999,960 bytes reads "1.0 MB".
  while (unit + 1 < std::size(units) && value >= 999.5) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  // From 99.95 the decimal is dropped, as it would round to "100.0": 99,940 bytes read "99.9 kB"
  // and 99,960 read "100 kB".
  std::snprintf(text, sizeof text, value < 99.95 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

std::string localDate(double seconds) {
  return localTime(seconds, "%Y-%m-%d");
}

std::string localDateTime(double seconds) {
  return localTime(seconds, "%Y-%m-%d %H:%M");
}

std::string duration(double seconds) {
  const double value = std::max(0.0, seconds);
  const auto whole = [](double amount, const char* unit) {
    return std::to_string(static_cast<long long>(std::llround(amount))) + unit;
  };
  // Each unit lasts until the next rounds to at least 2, so the plural "days" always fits: 90
  // seconds are 1.5 minutes and read "2 min".
  if (value < 90) return whole(value, " s");
  if (value < 90 * 60) return whole(value / 60, " min");
  if (value < 48 * 3600) return whole(value / 3600, " h");
  return whole(value / 86400, " days");
}

std::string oneLine(std::string_view text, std::size_t characters) {
  std::string flat;
  flat.reserve(text.size());
  for (char c : text) flat += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  flat = escapedControlCharacters(flat);
  if (!exceedsGraphemes(flat, characters)) return flat;
  // One place goes to the ellipsis, so a limit of 10 keeps nine characters; the test for zero
  // stops the unsigned subtraction from wrapping.
  return graphemePrefix(flat, characters > 0 ? characters - 1 : 0) + ellipsis();
}

std::string grouped(std::uint64_t count) {
  const std::string digits = std::to_string(count);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: 1234567 gets one before index 1
    // and index 4.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

std::string terminalText(std::string_view text) {
  return escapedControlCharacters(text);
}

std::string jsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace stowlet::cli
