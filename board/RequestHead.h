// The head of an HTTP request as its bytes arrive: whether it is whole yet,
// and whether it keeps within the board's bounds, so that a connection is
// handed to a worker only with a whole head and never grows without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stowlet {

struct HeadLimits {
  std::size_t requestLine = 8 * 1024;
  // Each header line, as the HTTP library reads it.
  std::size_t headerLine = 8 * 1024;
  std::size_t headBytes = 32 * 1024;
  std::size_t headerCount = 100;
};

enum class HeadState {
  incomplete,
  complete,
  lineTooLong,  // the request line: 414
  tooLarge,     // a header line, the whole head or the count of lines: 431
};

struct HeadScan {
  HeadState state = HeadState::incomplete;
  // With complete: the bytes of the head, its closing empty line included.
  std::size_t length = 0;
};

HeadScan scanHead(std::string_view received, const HeadLimits& limits);

// Takes the Range header lines out of the head that makes up the first
// `headLength` bytes of `received`, shortening `headLength` to match;
// their values, joined with ", ", or nullopt when there were none.
std::optional<std::string> takeRangeHeader(std::string& received, std::size_t& headLength);

// The length of the body the head announces: its Content-Length, 0 without
// one, nullopt when it cannot be known from the head (a Transfer-Encoding,
// a length that does not parse).
std::optional<std::uint64_t> announcedBody(std::string_view head);

}  // namespace stowlet
