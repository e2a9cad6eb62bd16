// A network namespace joined to this one by a veth pair, the two ends holding
// a /30 of TEST-NET-2 (198.51.100.0/24). A server inside it has an address the
// library's download guard takes for a public host, and that guard stays as
// it is. Needs root and `ip`; the namespace and its links go when the object
// does.
#pragma once

#include <string>
#include <vector>

namespace stowlet::bench {

class TestNetNamespace {
 public:
  // Throws std::runtime_error, saying why, when the namespace cannot be made.
  TestNetNamespace();
  ~TestNetNamespace();
  TestNetNamespace(const TestNetNamespace&) = delete;
  TestNetNamespace& operator=(const TestNetNamespace&) = delete;

  // The address of the inside end, reachable from this namespace.
  const std::string& serverAddress() const { return server_; }

  // A command line that runs `arguments` inside the namespace.
  std::vector<std::string> inside(const std::vector<std::string>& arguments) const;

 private:
  void remove() noexcept;

  std::string name_, outerLink_, innerLink_, gateway_, server_;
};

}  // namespace stowlet::bench
