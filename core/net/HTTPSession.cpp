#include "net/HTTPSession.h"

#include <sys/socket.h>

#include "support/StowletError.h"

namespace stowlet {
namespace {

constexpr long kBufferSize = 256 * 1024;

// The address each connection actually uses is checked here, after any name
// resolution, so a name that resolves differently than it did for the guard
// still cannot reach a private address.
curl_socket_t openSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* guard = static_cast<SocketGuard*>(user);
  bool admitted = false;
  try {
    admitted =
        purpose == CURLSOCKTYPE_IPCXN &&
        PublicURL::admits(&address->addr, static_cast<socklen_t>(address->addrlen), *guard->policy);
  } catch (...) {
    // Nothing may cross libcurl's C frames; a check that fails refuses.
  }
  if (!admitted) {
    guard->refused = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

HTTPSession::HTTPSession(AddressPolicy policy, std::shared_ptr<HostPacer> pacer)
    : redirects_(std::move(policy)), pacer_(std::move(pacer)) {
  for (const std::string& entry : redirects_.addressPolicy().connectTo) {
    // The list grows in place; a failed append leaves it as it was.
    curl_slist* longer = curl().slist_append(connectTo_.get(), entry.c_str());
    if (longer == nullptr) throw std::bad_alloc();
    // The old head is part of `longer` now; the owner moves to the new head.
    static_cast<void>(connectTo_.release());
    connectTo_.reset(longer);
  }
  // Loads and starts libcurl on the first session of the process; a
  // failure shows in the first transfer, which calls curl() again.
  loading_ = std::jthread([] {
    try {
      curl();
    } catch (const StowletError&) {
    }
  });
}

void HTTPSession::configure(CURL* handle, SocketGuard& guard) const {
  guard.policy = &redirects_.addressPolicy();
  curl().easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects are followed one hop at a time by the transfer, each checked.
  curl().easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl().easy_setopt(handle, CURLOPT_USERAGENT, userAgent);
  // A proxy would hide the peer from the socket check.
  curl().easy_setopt(handle, CURLOPT_PROXY, "");
  curl().easy_setopt(handle, CURLOPT_NOPROXY, "*");
  // No cookie engine, no .netrc credentials, no HSTS or alt-svc caches: these
  // stay off because none of their options is set.
  curl().easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl().easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::chrono::milliseconds(resourceTimeout).count()));
  curl().easy_setopt(handle, CURLOPT_BUFFERSIZE, kBufferSize);
  curl().easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, openSocket);
  curl().easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &guard);
  if (connectTo_) curl().easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo_.get());
  const std::string& trusted = redirects_.addressPolicy().trustedCertificates;
  if (!trusted.empty()) {
    curl_blob blob{const_cast<char*>(trusted.data()), trusted.size(), CURL_BLOB_COPY};
    curl().easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
  }
}

}  // namespace stowlet
