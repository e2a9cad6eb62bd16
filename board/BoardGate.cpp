#include "board/BoardGate.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>

#include "support/StowletError.h"

namespace stowlet {
namespace {

std::string randomSecret() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw StowletError("The board could not make a random secret.");
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += hex[byte >> 4];
    text += hex[byte & 15];
  }
  return text;
}

std::string_view trimmedSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

bool sameSecret(const std::string& given, const std::string& expected) {
  if (given.size() != expected.size() || expected.empty()) return false;
  return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

BoardGate::BoardGate(int port)
    : port_(port), accessToken_(randomSecret()), requestToken_(randomSecret()) {}

std::string BoardGate::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string BoardGate::openingAddress() const {
  return origin() + "/?token=" + accessToken_;
}

std::string BoardGate::cookieName() const {
  return "stowlet-" + std::to_string(port_);
}

bool BoardGate::hasSessionCookie(const std::string& cookieHeader) const {
  const std::string name = cookieName();
  std::string_view rest = cookieHeader;
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    const std::string_view pair = trimmedSpaces(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || trimmedSpaces(pair.substr(0, equals)) != name) continue;
    if (sameSecret(std::string(trimmedSpaces(pair.substr(equals + 1))), accessToken_)) return true;
  }
  return false;
}

std::optional<BoardResponse> BoardGate::screen(const BoardRequest& request) const {
  const std::string& method = request.method;
  if (method != "GET" && method != "HEAD" && !changesState(method)) {
    BoardResponse refused = BoardResponse::error(405, "The board does not answer this method.");
    refused.setHeader("Allow", "GET, HEAD, POST, PUT, DELETE");
    return refused;
  }
  // A page on another name that resolves here (DNS rebinding) sends its own
  // name; only the literal bound address is ours.
  if (request.header("host") != "127.0.0.1:" + std::to_string(port_)) {
    return BoardResponse::error(421, "The board answers only at " + origin() + ".");
  }
  if (const auto token = request.parameter("token")) {
    if ((method != "GET" && method != "HEAD") || !sameSecret(*token, accessToken_)) {
      return BoardResponse::error(
          401, "This board address is out of date: open the one that stowlet serve printed.");
    }
    // The secret leaves the address bar and lives on in the cookie only.
    BoardResponse welcome;
    welcome.status = 303;
    welcome.contentType = "text/plain; charset=utf-8";
    welcome.setHeader("Location", "/");
    welcome.setHeader("Set-Cookie",
                      cookieName() + "=" + accessToken_ + "; Path=/; HttpOnly; SameSite=Strict");
    return welcome;
  }
  if (!hasSessionCookie(request.header("cookie"))) {
    return BoardResponse::error(401, "Open the board from the address that stowlet serve printed.");
  }
  if (changesState(method) && !sameSecret(request.header("x-stowlet-token"), requestToken_)) {
    return BoardResponse::error(403, "This change did not come from the board's own page.");
  }
  return std::nullopt;
}

}  // namespace stowlet
