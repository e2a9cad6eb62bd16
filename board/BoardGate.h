// The board's door: every request passes here before any route sees it. A
// per-run secret in the opened address is traded, once, for an HttpOnly
// cookie that holds a second secret, so a secret seen on its way to the
// browser lets nobody in after the browser has used it; the
// Host header must name the bound address (DNS rebinding); changes need a
// second secret in a request header that only the board's own page knows
// (cross-site request forgery).
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "board/BoardHTTP.h"

namespace stowlet {

class BoardGate {
 public:
  // Three fresh 256-bit secrets for a board listening on 127.0.0.1:`port`.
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
  // 405 for other methods, 421 for a foreign Host, a page that sets the
  // cookie and moves on to / for the first use of a good ?token=, 410 for
  // its later uses, 401 without a valid cookie, 403 for a change without the
  // request secret.
  std::optional<BoardResponse> screen(const BoardRequest& request);
  // Whether the access secret has been traded for the cookie.
  bool exchanged() const { return exchanged_.load(); }

  static bool changesState(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "DELETE";
  }

 private:
  bool hasSessionCookie(const std::string& cookieHeader) const;

  int port_;
  std::string accessToken_;
  std::string sessionSecret_;
  std::string requestToken_;
  std::atomic<bool> exchanged_ = false;
};

// Equality that takes the same time wherever the texts differ.
bool sameSecret(const std::string& given, const std::string& expected);

}  // namespace stowlet
