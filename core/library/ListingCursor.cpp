/*
 * Turns a place in a sorted listing into text and back. An item's sort keys become a cursor, then
 * a JSON array, then base64url, and decoding undoes this while checking the shape and the types it
 * finds. Encoder and decoder must agree on which keys a sort has and in what order, so a change to
 * one needs the same change in the other.
 */
#include "library/ListingCursor.h"

#include <nlohmann/json.hpp>

#include <array>

#include "support/StowletError.h"

namespace stowlet {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const char* const kBadCursor = "The page cursor is not one that this listing gave out.";

const char* sortName(LibrarySort sort) {
  switch (sort) {
    case LibrarySort::newest:
      return "newest";
    case LibrarySort::oldest:
      return "oldest";
    case LibrarySort::title:
      return "title";
    case LibrarySort::source:
      return "source";
  }
  return "";
}

// Bits wait in the buffer until six are ready, and no padding is written. The single byte 0x4D
// gives 19, "T"; its last two bits, 01, are filled up with zeros to 16, "Q".
std::string base64url(const std::string& bytes) {
  std::string text;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char byte : bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      text += kAlphabet[(buffer >> bits) & 0x3F];
    }
  }
  if (bits > 0) text += kAlphabet[(buffer << (6 - bits)) & 0x3F];
  return text;
}

// A "=" is refused like any character outside the alphabet. Fewer than eight bits left at the end
// are dropped: "TQ" holds 12 bits, which give 0x4D and four to drop.
std::string fromBase64url(const std::string& text) {
  std::array<int, 256> values;
  values.fill(-1);
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  std::string bytes;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : text) {
    if (values[c] < 0) throw StowletError(kBadCursor);
    buffer = (buffer << 6) | static_cast<std::uint32_t>(values[c]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace

ListingCursor ListingCursor::after(const LibraryItem& item, LibrarySort sort) {
  ListingCursor cursor;
  cursor.sort = sort;
  cursor.captured = item.capturedAt;
  cursor.id = item.id;
  if (sort == LibrarySort::title) cursor.text = item.title;
  if (sort == LibrarySort::source) cursor.text = toString(item.source);
  return cursor;
}

std::string ListingCursor::encoded() const {
  nlohmann::json keys = nlohmann::json::array({sortName(sort)});
  if (sort == LibrarySort::title || sort == LibrarySort::source) keys.push_back(text);
  if (sort != LibrarySort::title) keys.push_back(captured);
  keys.push_back(id);
  return base64url(keys.dump());
}

ListingCursor ListingCursor::decode(const std::string& text, LibrarySort sort) {
  // With exceptions off, broken JSON parses to a discarded value, which is not an array and so
  // fails the check below.
  const nlohmann::json keys = nlohmann::json::parse(fromBase64url(text), nullptr, false);
  // Only the source sort carries both a text and a time besides its name and the id.
  const std::size_t size = sort == LibrarySort::source ? 4 : 3;
  if (!keys.is_array() || keys.size() != size || keys.front() != sortName(sort)) {
    throw StowletError(kBadCursor);
  }
  ListingCursor cursor;
  cursor.sort = sort;
  std::size_t next = 1;
  if (sort == LibrarySort::title || sort == LibrarySort::source) {
    if (!keys[next].is_string()) throw StowletError(kBadCursor);
    cursor.text = keys[next++].get<std::string>();
  }
  if (sort != LibrarySort::title) {
    if (!keys[next].is_number()) throw StowletError(kBadCursor);
    cursor.captured = keys[next++].get<double>();
  }
  if (!keys[next].is_string()) throw StowletError(kBadCursor);
  cursor.id = keys[next].get<std::string>();
  return cursor;
}

}  // namespace stowlet
