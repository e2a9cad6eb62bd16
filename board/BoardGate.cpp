#include "board/BoardGate.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>

#include "board/DoorPage.h"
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

// The secret leaves the address bar and lives on in the cookie only. A page,
// not a redirect: a browser that came from the sign-in file (another site)
// would not send a strict cookie along a redirect it started, but does on
// the board's own move to /.
BoardResponse onwardPage(const std::string& setCookie) {
  BoardResponse page;
  page.contentType = "text/html; charset=utf-8";
  page.body =
      "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0; url=/\">"
      // An icon of its own, so the browser asks for no /favicon.ico while
      // it moves on.
      "<link rel=\"icon\" href=\"data:,\">"
      "<title>Stowlet</title><p><a href=\"/\">Open the board</a></p>\n";
  if (!setCookie.empty()) page.setHeader("Set-Cookie", setCookie);
  return page;
}

// A refusal as JSON for the page's scripts, or as a page for a person who
// opened an address in a tab: the same sentence either way.
BoardResponse turnedAway(const BoardRequest& request, int status, const std::string& heading,
                         const std::string& sentence) {
  if (wantsDoorPage(request)) return doorPage(status, heading, sentence);
  return BoardResponse::error(status, sentence);
}

}  // namespace

bool sameSecret(const std::string& given, const std::string& expected) {
  if (given.size() != expected.size() || expected.empty()) return false;
  return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

BoardGate::BoardGate(int port)
    : port_(port),
      accessToken_(randomSecret()),
      sessionSecret_(randomSecret()),
      requestToken_(randomSecret()) {}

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
    if (sameSecret(std::string(trimmedSpaces(pair.substr(equals + 1))), sessionSecret_)) {
      return true;
    }
  }
  return false;
}

std::optional<BoardResponse> BoardGate::screen(const BoardRequest& request) {
  const std::string& method = request.method;
  if (method != "GET" && method != "HEAD" && !changesState(method)) {
    BoardResponse refused = BoardResponse::error(405, "The board does not answer this method.");
    refused.setHeader("Allow", "GET, HEAD, POST, PUT, DELETE");
    return refused;
  }
  // A page on another name that resolves here (DNS rebinding) sends its own
  // name; only the literal bound address is ours.
  if (request.header("host") != "127.0.0.1:" + std::to_string(port_)) {
    // Said without echoing the name that was sent: it is the visitor's text.
    return turnedAway(request, 421, "Open the board at its own address",
                      "The board answers only at " + origin() +
                          ", not at localhost or any other name for this computer.");
  }
  if (const auto token = request.parameter("token")) {
    // GET alone: a probe by HEAD must not spend the secret.
    if (method != "GET" || !sameSecret(*token, accessToken_)) {
      return turnedAway(
          request, 401, "This board address is out of date",
          "This board address is out of date: open the one that stowlet serve printed.");
    }
    // One browser gets in with it; whoever saw it on the way (a process
    // list, a history) finds it spent. A browser that already holds the
    // cookie is simply sent on.
    bool unused = false;
    if (!exchanged_.compare_exchange_strong(unused, true)) {
      if (hasSessionCookie(request.header("cookie"))) return onwardPage("");
      BoardResponse spent;
      spent.status = 410;
      spent.contentType = "text/html; charset=utf-8";
      spent.body =
          "<!doctype html><meta charset=\"utf-8\"><link rel=\"icon\" href=\"data:,\">"
          "<title>Stowlet</title>"
          "<p>This board address has been used already. Open the board in the browser that used "
          "it, or stop stowlet serve and start it again for a new address.</p>\n";
      return spent;
    }
    return onwardPage(cookieName() + "=" + sessionSecret_ + "; Path=/; HttpOnly; SameSite=Strict");
  }
  if (!hasSessionCookie(request.header("cookie"))) {
    return turnedAway(request, 401, "This browser is not signed in to the board",
                      "Open the board from the address that stowlet serve printed.");
  }
  if (changesState(method) && !sameSecret(request.header("x-stowlet-token"), requestToken_)) {
    return BoardResponse::error(403, "This change did not come from the board's own page.");
  }
  return std::nullopt;
}

}  // namespace stowlet
