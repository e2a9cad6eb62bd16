#include "board/RequestHead.h"

#include "support/Text.h"

namespace stowlet {
namespace {

// A line without its ending: "\r\n" or a bare "\n", both of which the HTTP
// library reads.
std::string_view withoutEnding(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

HeadScan scanHead(std::string_view received, const HeadLimits& limits) {
  std::size_t start = 0;
  std::size_t lines = 0;
  while (true) {
    const std::size_t end = received.find('\n', start);
    const std::size_t length = (end == std::string_view::npos ? received.size() : end + 1) - start;
    const std::size_t bound = lines == 0 ? limits.requestLine : limits.headerLine;
    if (length > bound + 2) {
      return {lines == 0 ? HeadState::lineTooLong : HeadState::tooLarge, 0};
    }
    if (end == std::string_view::npos) break;
    const bool empty = withoutEnding(received.substr(start, length)).empty();
    start = end + 1;
    if (start > limits.headBytes) return {HeadState::tooLarge, 0};
    if (empty && lines > 0) return {HeadState::complete, start};
    if (!empty && ++lines > limits.headerCount + 1) return {HeadState::tooLarge, 0};
  }
  if (received.size() > limits.headBytes) return {HeadState::tooLarge, 0};
  return {HeadState::incomplete, 0};
}

std::optional<std::string> takeRangeHeader(std::string& received, std::size_t& headLength) {
  std::optional<std::string> value;
  // The request line is no header.
  std::size_t start = received.find('\n');
  if (start == std::string::npos || start >= headLength) return value;
  ++start;
  while (start < headLength) {
    const std::size_t end = received.find('\n', start);
    const std::size_t next = end == std::string::npos || end >= headLength ? headLength : end + 1;
    const std::string_view line =
        withoutEnding(std::string_view(received).substr(start, next - start));
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        asciiLowercased(trimmed(line.substr(0, colon))) == "range") {
      const std::string given = trimmed(line.substr(colon + 1));
      value = value ? *value + ", " + given : given;
      received.erase(start, next - start);
      headLength -= next - start;
      continue;
    }
    start = next;
  }
  return value;
}

}  // namespace stowlet
