/*
 * Reads HTTP heads directly from received bytes, line by line. scanHead measures how far a head
 * has come and where it ends; the other two functions work on a head whose extent is already
 * known. takeRangeHeader edits the buffer and its head length together, whereas announcedBody only
 * reads.
 */
#include "board/RequestHead.h"

#include "support/NumberText.h"
#include "support/Text.h"

namespace stowlet {
namespace {

// A line without its ending: "\r\n" or a bare "\n", both of which the HTTP
// library reads.
std::string_view withoutEnding(std::string_view line) {
  // The order matters: "\r" is last only once "\n" is gone. At most one of each is removed.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Each header line of `head` (after the request line) as its name in lower
// case and its trimmed value, until `visit` returns false.
template <typename Visit>
void eachHeader(std::string_view head, Visit visit) {
  std::size_t start = head.find('\n');
  while (start != std::string_view::npos && start + 1 < head.size()) {
    ++start;
    const std::size_t end = head.find('\n', start);
    // Without a further "\n", end is npos and substr stops at the end of the head, so an
    // unterminated last line is still visited.
    const std::string_view line = withoutEnding(head.substr(start, end - start));
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        !visit(asciiLowercased(trimmed(line.substr(0, colon))), trimmed(line.substr(colon + 1)))) {
      return;
    }
    start = end;
  }
}

}  // namespace

// Rescans from the first byte on each call and keeps no state between calls. A line still without
// its "\n" is measured by the bytes present, so an overlong one is refused before it ends.
HeadScan scanHead(std::string_view received, const HeadLimits& limits) {
  std::size_t start = 0;
  std::size_t lines = 0;
  while (true) {
    const std::size_t end = received.find('\n', start);
    const std::size_t length = (end == std::string_view::npos ? received.size() : end + 1) - start;
    const std::size_t bound = lines == 0 ? limits.requestLine : limits.headerLine;
    // The two extra bytes leave room for "\r\n": with a bound of 8192, a line of 8194 bytes
    // passes, ending included, and 8195 is refused.
    if (length > bound + 2) {
      return {lines == 0 ? HeadState::lineTooLong : HeadState::tooLarge, 0};
    }
    if (end == std::string_view::npos) break;
    const bool empty = withoutEnding(received.substr(start, length)).empty();
    start = end + 1;
    if (start > limits.headBytes) return {HeadState::tooLarge, 0};
    // Empty lines ahead of the request line are skipped and not counted, though their bytes still
    // count towards headBytes.
    if (empty && lines > 0) return {HeadState::complete, start};
    // The added one is the request line: with headerCount 100, the 102nd non-empty line is
    // refused.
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
    // Clipped to headLength, so that body bytes after the head are never taken for a header line.
    const std::size_t next = end == std::string::npos || end >= headLength ? headLength : end + 1;
    const std::string_view line =
        withoutEnding(std::string_view(received).substr(start, next - start));
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        asciiLowercased(trimmed(line.substr(0, colon))) == "range") {
      const std::string given = trimmed(line.substr(colon + 1));
      value = value ? *value + ", " + given : given;
      // The value was copied out first, because erasing shifts the bytes that line views. The next
      // line now begins at start, so the loop goes on without advancing.
      received.erase(start, next - start);
      headLength -= next - start;
      continue;
    }
    start = next;
  }
  return value;
}

std::optional<std::uint64_t> announcedBody(std::string_view head) {
  std::optional<std::uint64_t> length = 0;
  bool seenLength = false;
  eachHeader(head, [&](const std::string& name, const std::string& value) {
    if (name == "transfer-encoding") {
      // Returning false ends the walk, so a later Content-Length cannot bring a length back.
      length.reset();
      return false;
    }
    if (name == "content-length") {
      // A sign or a number above INT64_MAX fails to parse. Lengths of 5 and 5 give 5; 5 and 6 give
      // nullopt.
      const auto parsed = parseInteger(value, IntegerSign::refused, 0, INT64_MAX);
      // Two lengths that differ leave it unknown too.
      if (!parsed || (seenLength && length && *length != static_cast<std::uint64_t>(*parsed))) {
        length.reset();
        return false;
      }
      seenLength = true;
      length = static_cast<std::uint64_t>(*parsed);
    }
    return true;
  });
  return length;
}

}  // namespace stowlet
