// A real HTTP server at a public-looking address: a network namespace of its
// own holding one end of a virtual link, on a /30 of TEST-NET-3, and this
// process's server thread moved into it. Programs of the test reach it as
// they would reach a web server, through the real address guard, which
// needs no exception for it. Needs root (CI runs as root); available()
// says whether it can be made here.
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stowlet::test {

class TestNetServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  static bool available();

  TestNetServer();
  ~TestNetServer();
  TestNetServer(const TestNetServer&) = delete;
  TestNetServer& operator=(const TestNetServer&) = delete;

  // Answers GET requests for `path` (without query); others get 404. Before
  // or after start().
  void get(const std::string& path, Handler handler);
  // Content as it stands, with its type.
  void serve(const std::string& path, std::string body, std::string type);

  // "http://203.0.113.N" (port 80).
  std::string origin() const { return "http://" + address_; }
  std::string url(const std::string& path) const { return origin() + path; }

  // The paths requested so far, in order.
  std::vector<std::string> requested() const;

 private:
  std::string namespace_;
  std::string outer_;
  std::string address_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requested_;
  std::map<std::string, Handler> handlers_;
};

}  // namespace stowlet::test
