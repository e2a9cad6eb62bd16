// The host's side of the wire: framing on its descriptors, the JSON reading of
// a message body, and error answers that always fit into a frame. Needs no
// library, so it can be exercised on its own.
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include "FlatMessage.h"
#include "NativeHost.h"
#include "files/PosixFile.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

// Longest description an error answer carries, in bytes.
constexpr std::size_t kMaxDescription = 1024;

// Bodies from this long on are first offered to the flat reader: below it
// the JSON parser takes no time worth saving.
constexpr std::size_t kFlatReadingFrom = 64 * 1024;

// A parser's description may quote a whole token of the body, up to a
// megabyte; cut short, it always fits into an answer and the host keeps
// serving. The cut falls between characters and is marked by "…".
std::string bounded(std::string description) {
  if (description.size() <= kMaxDescription) return description;
  const std::string_view mark = "…";
  std::size_t cut = kMaxDescription - mark.size();
  while (cut > 0 && (static_cast<unsigned char>(description[cut]) & 0xC0) == 0x80) --cut;
  description.resize(cut);
  description += mark;
  return description;
}

}  // namespace

NativeHost::NativeHost(int input, int output, int error)
    : input_(input), output_(output), error_(error) {}

nlohmann::json NativeHost::parseMessage(const std::string& body) {
  if (body.size() >= kFlatReadingFrom) {
    if (std::optional<nlohmann::json> flat = readFlatMessage(body)) return std::move(*flat);
  }
  nlohmann::json message = nlohmann::json::parse(body);
  if (!message.is_structured()) {
    // Refused as the parser refuses any other body that is not a message,
    // in its own kind of words.
    const std::size_t start = body.find_first_not_of(" \t\n\r");
    throw nlohmann::json::parse_error::create(
        101, start + 1,
        "syntax error while parsing value - a message must be an object or an array, not a "
        "single " +
            std::string(message.type_name()),
        nullptr);
  }
  return message;
}

nlohmann::json NativeHost::failure(const std::string& description) {
  return {{"ok", false}, {"error", bounded(description)}};
}

std::optional<std::string> NativeHost::readExactly(std::int64_t count) {
  if (count <= 0) return std::string();
  // Callers bound `count` (a frame is at most kMaxMessage), so the block is
  // allocated whole and each read asks only for what is still missing.
  std::string block(static_cast<std::size_t>(count), '\0');
  std::size_t held = 0;
  while (held < block.size()) {
    const ssize_t n = readRetrying(input_, block.data() + held, block.size() - held);
    if (n < 0) {
      throw std::system_error(errno, std::generic_category(), "Could not read the native message");
    }
    if (n == 0) {
      if (held == 0) return std::nullopt;
      throw StowletError("Truncated native message.");
    }
    held += static_cast<std::size_t>(n);
  }
  return block;
}

std::optional<std::string> NativeHost::readMessage() {
  const auto header = readExactly(4);
  if (!header) return std::nullopt;
  std::uint32_t length = 0;
  std::memcpy(&length, header->data(), sizeof length);
  if (length == 0 || length > kMaxMessage) {
    throw StowletError("Native capture message is too large.");
  }
  auto body = readExactly(length);
  if (!body) throw StowletError("Empty native message.");
  return body;
}

void NativeHost::respond(const nlohmann::json& response) {
  // nlohmann::json keeps object keys in a std::map, so every level is sorted.
  // Bytes that are not UTF-8 (a parser's description may quote the input)
  // become U+FFFD rather than making the answer impossible to send.
  const std::string text = response.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > kMaxMessage) throw StowletError("Response too large.");
  const auto length = static_cast<std::uint32_t>(text.size());
  char header[sizeof length];
  std::memcpy(header, &length, sizeof length);
  writeAll(header, sizeof header);
  writeAll(text.data(), text.size());
}

void NativeHost::writeAll(const char* bytes, std::size_t count) {
  if (const int error = stowlet::writeAll(output_, bytes, count)) {
    throw std::system_error(error, std::generic_category(), "Could not write the native message");
  }
}

}  // namespace stowlet
