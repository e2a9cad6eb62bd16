// A real HTTP or HTTPS server on 127.0.0.1 at an ephemeral port for one test:
// handlers may be added at any time from any thread; it records every request
// and stops (waking handlers that wait for it) when destroyed.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/PublicURL.h"

namespace stowlet::test {

class LocalHttpServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // One request as the server saw it.
  struct Recorded {
    std::string target;  // path and query as sent
    httplib::Headers headers;
  };

  enum class Scheme { http, https };

  // With https, the server presents a fresh self-signed certificate for
  // 127.0.0.1 and for `certificateNames`.
  explicit LocalHttpServer(Scheme scheme = Scheme::http,
                           const std::vector<std::string>& certificateNames = {});
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // Answers GET requests for exactly `path` (without query); other paths get 404.
  void get(const std::string& path, Handler handler);

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https)
  std::string baseURL() const;
  // baseURL() followed by `pathAndQuery`.
  std::string url(const std::string& pathAndQuery) const;

  // The real address rules plus this server: 127.0.0.1 and its port. Each of
  // `servedNames` resolves to 127.0.0.1 and its connections on ports 80 and
  // 443 come to this server; other names do not resolve, numeric hosts
  // stand for themselves. An https server's certificate is the one trusted.
  AddressPolicy admittingPolicy(const std::vector<std::string>& servedNames = {}) const;

  // The server's certificate in PEM form (https only).
  const std::string& certificatePEM() const { return certificatePEM_; }

  std::vector<Recorded> requests() const;
  std::vector<std::string> targets() const;

  // For handlers that must hang: returns true once the server is stopping,
  // false when `timeout` passed first.
  bool waitUntilStopping(std::chrono::milliseconds timeout) const;

 private:
  void dispatch(const httplib::Request& request, httplib::Response& response);

  Scheme scheme_;
  std::string certificatePEM_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = -1;
  std::thread thread_;

  // Guarded by mutex_.
  mutable std::mutex mutex_;
  mutable std::condition_variable stopping_;
  std::map<std::string, Handler> handlers_;
  std::vector<Recorded> requests_;
  bool stopped_ = false;
};

// `size` bytes of a repeating pattern, for bodies whose content is checked.
std::string patternBytes(std::size_t size);

}  // namespace stowlet::test
