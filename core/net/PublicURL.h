// The public address guard: every address the program fetches must name an
// ordinary public web server on a standard port. Stateless; any thread.
#pragma once

#include <sys/socket.h>

#include <functional>
#include <string>
#include <vector>

namespace stowlet {

// One socket address of a resolved host name.
struct ResolvedAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  // The address of a numeric IPv4 or IPv6 text; throws std::invalid_argument
  // when `numeric` is neither.
  static ResolvedAddress numeric(const std::string& numeric);
};

// Resolves a host name to its socket addresses; an empty list means the name
// could not be resolved.
using HostResolver = std::function<std::vector<ResolvedAddress>(const std::string& name)>;

// getaddrinfo with stream sockets of any family: both IPv4 and IPv6 answers.
std::vector<ResolvedAddress> systemResolver(const std::string& name);

// What the guard admits besides public addresses, and how names are reached.
// The default is the real policy: the system resolver, nothing admitted, no
// redirection. Tests replace the resolver and admit their loopback server;
// nothing else should.
struct AddressPolicy {
  HostResolver resolver = systemResolver;
  // Numeric addresses (lower-case text) admitted although private.
  std::vector<std::string> admittedAddresses;
  // Explicit ports admitted besides 80 and 443.
  std::vector<int> admittedPorts;
  // Connections to HOST:PORT go to another server instead, in libcurl's
  // "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" form; the address check of
  // each socket still applies. Lets tests stand in for named servers.
  std::vector<std::string> connectTo;
  // PEM certificates trusted instead of the system's authorities when not
  // empty (tests' own HTTPS servers).
  std::string trustedCertificates;

  bool admitsAddress(const std::string& numeric) const;
  bool admitsPort(int port) const;
};

class PublicURL {
 public:
  PublicURL() = delete;

  // Checks the form, the host name and (with `resolveDNS`) every address the
  // host resolves to; returns the address text to request. Throws StowletError
  // with the guard's message. Blocks while resolving.
  static std::string validate(const std::string& text, bool resolveDNS,
                              const AddressPolicy& policy = AddressPolicy{});

  // True when the numeric address text (lower-case) is loopback, private,
  // link-local, reserved or otherwise not an ordinary public host.
  static bool isPrivate(const std::string& text);

  // The numeric text of a socket address, lower-case; throws StowletError
  // "The source address could not be verified." when it has none.
  static std::string numericText(const sockaddr* address, socklen_t length);

  // True when a socket address may be connected to under `policy`.
  static bool admits(const sockaddr* address, socklen_t length, const AddressPolicy& policy);
};

// Decides each redirect: its target is requested only when it passes the
// guard. At most `maximumHops` redirects are followed for one request.
class RedirectPolicy {
 public:
  static constexpr int maximumHops = 10;

  explicit RedirectPolicy(AddressPolicy policy) : policy_(std::move(policy)) {}

  const AddressPolicy& addressPolicy() const { return policy_; }

  // True when the redirect to the absolute address `target` may be followed;
  // any failure of the check refuses it.
  bool allows(const std::string& target) const;

 private:
  AddressPolicy policy_;
};

}  // namespace stowlet
