// The board's door: every request passes here before any route sees it. A
// per-run secret in the opened address is traded for an HttpOnly cookie; the
// Host header must name the bound address (DNS rebinding); changes need a
// second secret in a request header that only the board's own page knows
// (cross-site request forgery).
#pragma once

#include <optional>
#include <string>

#include "board/BoardHTTP.h"

namespace stowlet {

class BoardGate {
 public:
  // Two fresh 256-bit secrets for a board listening on 127.0.0.1:`port`.
  explicit BoardGate(int port);

  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string origin() const;
  // The address to open: the origin with the access secret as ?token=.
  std::string openingAddress() const;
  // Named after the port: cookies are shared by every port of a host.
  std::string cookieName() const;
  // The secret the page sends back in X-Stowlet-Token with every change.
  const std::string& requestToken() const { return requestToken_; }

  // nullopt lets the request through; otherwise the answer that ends it:
  // 405 for other methods, 421 for a foreign Host, 303 with the cookie for a
  // good ?token=, 401 without a valid cookie, 403 for a change without the
  // request secret.
  std::optional<BoardResponse> screen(const BoardRequest& request) const;

  static bool changesState(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "DELETE";
  }

 private:
  bool hasSessionCookie(const std::string& cookieHeader) const;

  int port_;
  std::string accessToken_;
  std::string requestToken_;
};

// Equality that takes the same time wherever the texts differ.
bool sameSecret(const std::string& given, const std::string& expected);

}  // namespace stowlet
