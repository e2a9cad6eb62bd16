/*
 * Turns a Range header into one offset and length within a file of known size. The text is trimmed
 * and split at its first dash, each side is parsed as a number, and the result is clamped to the
 * file. Syntax failures fall back to the whole file.
 */
#include "board/ByteRange.h"

#include <limits>

#include "support/NumberText.h"
#include "support/Text.h"

namespace stowlet {
namespace {

std::string_view trimmedSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Decimal digits only; nullopt for anything else, an empty text or overflow.
std::optional<std::uint64_t> digits(std::string_view text) {
  const std::optional<std::int64_t> value = parseInteger(text, IntegerSign::refused, 0);
  if (!value) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

}  // namespace

RangeRequest interpretRange(std::string_view header, std::uint64_t size) {
  RangeRequest whole;
  header = trimmedSpaces(header);
  constexpr std::string_view unit = "bytes=";
  if (header.size() < unit.size()) return whole;
  if (asciiLowercased(header.substr(0, unit.size())) != unit) return whole;
  const std::string_view ranges = trimmedSpaces(header.substr(unit.size()));
  if (ranges.find(',') != std::string_view::npos) return whole;
  const std::size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view firstText = trimmedSpaces(ranges.substr(0, dash));
  const std::string_view lastText = trimmedSpaces(ranges.substr(dash + 1));

  RangeRequest result;
  // "bytes=-" also comes here; its empty suffix fails to parse, so the header is ignored.
  if (firstText.empty()) {
    // A suffix: the last N bytes.
    const auto suffix = digits(lastText);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return {RangeRequest::Kind::unsatisfiable, {}};
    // A suffix longer than the file takes all of it: 500 of 100 bytes gives offset 0, length 100.
    const std::uint64_t length = *suffix < size ? *suffix : size;
    result.kind = RangeRequest::Kind::partial;
    result.range = {size - length, length};
    return result;
  }
  const auto first = digits(firstText);
  if (!first) return whole;
  // An open end such as "bytes=5-" keeps this maximum until the clamp below.
  std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
  if (!lastText.empty()) {
    const auto parsed = digits(lastText);
    if (!parsed || *parsed < *first) return whole;  // syntactically invalid: ignored
    last = *parsed;
  }
  // Must precede the clamp: it rules out size 0, where size - 1 would wrap around.
  if (*first >= size) return {RangeRequest::Kind::unsatisfiable, {}};
  if (last >= size) last = size - 1;
  result.kind = RangeRequest::Kind::partial;
  // Both ends are inclusive: "bytes=900-2000" of 1000 bytes clamps last to 999, giving offset 900,
  // length 100.
  result.range = {*first, last - *first + 1};
  return result;
}

}  // namespace stowlet
