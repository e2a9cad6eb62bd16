/*
 * One left-to-right scan splits text into plain runs and control characters, and both rewriting
 * functions build a new string from it, differing only in what they append for a control. The code
 * point test stands apart from that scan, so the two must keep the same ranges.
 */
#include "support/ControlCharacters.h"

#include <cstdio>

namespace stowlet {
namespace {

// Calls `plain(piece)` for runs without control characters and
// `control(c)` for each control character, in order. C1 controls are the
// two-byte sequences C2 80 to C2 9F; everything else passes as bytes.
template <class Plain, class Control>
void eachPiece(std::string_view text, Plain&& plain, Control&& control) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t c = 0;
    if (byte < 0x20 || byte == 0x7F) {
      length = 1;
      c = byte;
    } else if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        length = 2;
        c = next;
      }
    }
    if (length == 0) {
      ++i;
      continue;
    }
    if (i > run) plain(text.substr(run, i - run));
    control(c);
    i += length;
    // The next run starts past the control: "a", 1B, "b" gives plain "a", control 1B, plain "b".
    run = i;
  }
  if (run < text.size()) plain(text.substr(run));
}

}  // namespace

bool isControlCharacter(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::string withoutControlCharacters(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  eachPiece(
      text, [&](std::string_view piece) { result += piece; },
      [&](char32_t c) {
        if (c == '\n' || c == '\r' || c == '\t') result += static_cast<char>(c);
      });
  return result;
}

std::string escapedControlCharacters(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  eachPiece(
      text, [&](std::string_view piece) { result += piece; },
      [&](char32_t c) {
        char escape[8];
        std::snprintf(escape, sizeof escape, c < 0x80 ? "\\x%02X" : "\\u%04X",
                      static_cast<unsigned>(c));
        result += escape;
      });
  return result;
}

}  // namespace stowlet
