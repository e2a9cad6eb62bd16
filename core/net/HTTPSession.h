// The one set-up shared by every request of a downloader: protocols, header,
// time limits, no cookies, credentials, caches or proxies, and the address
// check on each socket. Immutable after construction; any thread may use it.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "net/CurlHandles.h"
#include "net/PublicURL.h"
#include "support/StowletError.h"

namespace stowlet {

class HostPacer;

// A request of the session: a GET of `url`, which the guard has admitted.
struct HTTPRequest {
  std::string url;
  // Longest wait from sending the request to the complete response head.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

// The head of the final response of a request.
struct HTTPResponse {
  // The address that answered, after the redirects that were followed.
  std::string url;
  long status = 0;
  // Content-Type without parameters, lower-case; empty when absent.
  std::string mimeType;
  // Content-Length, or -1 when the response does not announce it.
  std::int64_t expectedContentLength = -1;
};

// A failure of the network transfer itself: libcurl's description as the
// sentence, and its code for callers that tell failures apart.
class NetworkError : public StowletError {
 public:
  NetworkError(CURLcode code, const std::string& message) : StowletError(message), code_(code) {}
  CURLcode code() const { return code_; }

 private:
  CURLcode code_;
};

// The socket check's record for one transfer.
struct SocketGuard {
  const AddressPolicy* policy = nullptr;
  bool refused = false;
};

class HTTPSession {
 public:
  static constexpr const char* userAgent = "Stowlet/1.0 (personal local archive)";
  // Longest silence between two pieces of a response once its head is in.
  static constexpr std::chrono::seconds idleTimeout{20};
  // Longest whole transfer, redirects included.
  static constexpr std::chrono::seconds resourceTimeout{180};

  // With `pacer`, every request waits its turn with its host (HostPacer).
  explicit HTTPSession(AddressPolicy policy = AddressPolicy{},
                       std::shared_ptr<HostPacer> pacer = nullptr);
  HTTPSession(const HTTPSession&) = delete;
  HTTPSession& operator=(const HTTPSession&) = delete;

  const AddressPolicy& addressPolicy() const { return redirects_.addressPolicy(); }
  const RedirectPolicy& redirectPolicy() const { return redirects_; }
  HostPacer* pacer() const { return pacer_.get(); }

  // Applies the shared settings to a fresh easy handle. Every socket the
  // handle opens is checked against the policy and refusals are noted in
  // `guard`, which must outlive the handle's transfers.
  void configure(CURL* handle, SocketGuard& guard) const;

 private:
  RedirectPolicy redirects_;
  CurlSlistPtr connectTo_;
  std::shared_ptr<HostPacer> pacer_;
  // Loads libcurl (some 12 ms: two dozen libraries that bind at once) while
  // the caller goes on; the first transfer waits for it if it must. Last,
  // so that it is joined before the members above go.
  std::jthread loading_;
};

}  // namespace stowlet
