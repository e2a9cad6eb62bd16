/*
 * Turns a library item into a sort key whose ascending comparison gives the order of the chosen
 * BoardSort, and turns such a key into URL-safe text and back. encodeCursor writes the sort's name
 * and the five key fields as a JSON array and then as base64url; decodeCursor undoes both steps
 * and checks the array's shape before it reads the key from it. Nothing is kept between calls, so
 * the text alone carries the position.
 */
#include "board/BoardCursor.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "support/InternetDate.h"

namespace stowlet {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Unpadded base64url: three bytes give four characters, and a rest of one or two bytes gives two
// or three. The two bytes of "Hi" become "SGk".
std::string base64url(const std::string& bytes) {
  std::string text;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) text += kAlphabet[(value >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text += kAlphabet[(value >> 18) & 63];
    text += kAlphabet[(value >> 12) & 63];
    if (rest == 2) text += kAlphabet[(value >> 6) & 63];
  }
  return text;
}

std::optional<std::string> fromBase64url(const std::string& text) {
  std::string bytes;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    // The search covers 64 characters, which leaves out the array's closing NUL, so a NUL byte in
    // the text is refused like other foreign characters.
    const char* at = std::char_traits<char>::find(kAlphabet, 64, c);
    if (at == nullptr) return std::nullopt;
    value = (value << 6) | static_cast<unsigned>(at - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((value >> bits) & 255);
    }
  }
  // Leftover bits are dropped: "SGk" carries 18 bits, of which 16 make "Hi" and two are padding.
  return bytes;
}

// SQLite's NOCASE: ASCII letters folded, every other byte as it is.
std::string asciiFolded(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace

BoardSortKey BoardSortKey::of(const LibraryItem& item, BoardSort sort) {
  BoardSortKey key;
  key.id = item.id;
  switch (sort) {
    case BoardSort::captured:
      // Negated so that ascending order puts the newest first: times 100 and 200 become -100 and
      // -200, and -200 sorts ahead.
      key.primary = -item.capturedAt;
      break;
    case BoardSort::oldest:
      key.primary = item.capturedAt;
      break;
    case BoardSort::title:
      key.text = asciiFolded(item.title);
      break;
    case BoardSort::published: {
      const std::optional<double> published =
          item.publishedAt ? parseInternetDateTime(*item.publishedAt) : std::nullopt;
      // Items without a readable publication date go to group 1, behind the dated ones, and are
      // ordered there by capture time, newest first.
      key.group = published ? 0 : 1;
      key.primary = published ? -*published : 0;
      key.secondary = -item.capturedAt;
      break;
    }
  }
  return key;
}

std::string encodeCursor(BoardSort sort, const BoardSortKey& key) {
  const nlohmann::json fields = {toString(sort), key.group, key.primary,
                                 key.secondary,  key.text,  key.id};
  return base64url(fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<BoardSortKey> decodeCursor(BoardSort sort, const std::string& cursor) {
  const auto bytes = fromBase64url(cursor);
  if (!bytes) return std::nullopt;
  const nlohmann::json fields = nlohmann::json::parse(*bytes, nullptr, false);
  // The array and size tests come first because the indexing after them relies on six elements.
  // Text that failed to parse is no array and ends here too.
  if (!fields.is_array() || fields.size() != 6 || fields[0] != toString(sort) ||
      !fields[1].is_number_integer() || !fields[2].is_number() || !fields[3].is_number() ||
      !fields[4].is_string() || !fields[5].is_string()) {
    return std::nullopt;
  }
  BoardSortKey key;
  key.group = fields[1].get<int>();
  key.primary = fields[2].get<double>();
  key.secondary = fields[3].get<double>();
  if (!std::isfinite(key.primary) || !std::isfinite(key.secondary)) return std::nullopt;
  key.text = fields[4].get<std::string>();
  key.id = fields[5].get<std::string>();
  return key;
}

}  // namespace stowlet
