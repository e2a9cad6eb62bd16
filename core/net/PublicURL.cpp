/*
 * Decides whether a web address may be reached. The text is checked first for scheme, host and
 * port, then for names that belong to a local network, and only then, if asked, is the host
 * resolved and each resulting address held against the private ranges. That order spares a DNS
 * query for an address its text already rules out. Redirect targets pass through the same full
 * check, while a socket address already at hand gets the range test alone. The policy supplies the
 * resolver and the exceptions for ports and addresses.
 */
#include "net/PublicURL.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "net/WebAddress.h"
#include "support/NumberText.h"
#include "support/StowletError.h"
#include "support/Text.h"

namespace stowlet {
namespace {

constexpr const char* kNotSupported = "This capture URL is not a supported public web address.";
constexpr const char* kPrivate = "Private network addresses are not downloaded.";
constexpr const char* kUnresolved = "The source host could not be resolved.";
constexpr const char* kUnverified = "The source address could not be verified.";

constexpr std::array<std::string_view, 2> kReservedNames = {"localhost", "localhost.localdomain"};
// The leading dot ties the match to a whole label: "printer.local" matches, "shop.mylocal" does
// not.
constexpr std::array<std::string_view, 3> kReservedEndings = {".localhost", ".local", ".internal"};

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::optional<long long> decimal(std::string_view piece) {
  return parseInteger(piece);
}

// Three octets are enough, since no range tested here is narrower than a /24.
bool isPrivateIPv4(long long a, long long b, long long c) {
  // First octets above 223 are multicast and reserved space, up to the broadcast address.
  if (a == 0 || a == 10 || a == 127 || a > 223) return true;
  if (a == 100 && b >= 64 && b <= 127) return true;
  if (a == 169 && b == 254) return true;
  if (a == 172 && b >= 16 && b <= 31) return true;
  // Only the IETF protocol block and the documentation block: the rest of
  // 192.0.0.0/16 holds ordinary public hosts.
  if (a == 192 && b == 0 && (c == 0 || c == 2)) return true;
  if (a == 192 && b == 168) return true;
  if (a == 198 && (b == 18 || b == 19)) return true;
  return false;
}

bool isPrivateIPv4(const unsigned char* octets) {
  return isPrivateIPv4(octets[0], octets[1], octets[2]);
}

// IPv6 forms that carry an IPv4 address and reach it through a translator or
// tunnel: the textual rules do not see them, so the embedded address decides.
bool embedsPrivateIPv4(const std::string& text) {
  // A zone, as in "fe80::1%eth0", is cut off because inet_pton does not accept it. Without a "%"
  // the whole text is kept.
  std::string address = text.substr(0, text.find('%'));
  in6_addr parsed{};
  if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
  const unsigned char* b = parsed.s6_addr;
  auto zero = [b](int from, int to) {
    return std::all_of(b + from, b + to, [](unsigned char x) { return x == 0; });
  };
  if (zero(0, 12)) return isPrivateIPv4(b + 12);  // ::a.b.c.d
  if (zero(0, 10) && b[10] == 0xff && b[11] == 0xff)
    return isPrivateIPv4(b + 12);  // ::ffff:a.b.c.d
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b) {
    // For example, 64:ff9b::a00:1 ends in the bytes 10, 0, 0, 1 and so counts as private.
    if (zero(4, 12)) return isPrivateIPv4(b + 12);  // 64:ff9b::/96
    // The local-use translation prefix 64:ff9b:1::/48 (RFC 8215), whose
    // translators take the last 32 bits as the IPv4 address.
    if (b[4] == 0x00 && b[5] == 0x01) return isPrivateIPv4(b + 12);
  }
  // The IPv4 address follows the prefix directly: 2002:c0a8:101:: carries 192.168.1.1.
  if (b[0] == 0x20 && b[1] == 0x02) return isPrivateIPv4(b + 2);       // 2002::/16
  // Two addresses are embedded here, the server's in bytes 4 to 7 and the client's in the last
  // four with every bit inverted. An ending of f5ff:fffe therefore means 10.0.0.1. Either one
  // being private is enough.
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x00 && b[3] == 0x00) {  // 2001::/32
    unsigned char client[4];
    for (int i = 0; i < 4; ++i) client[i] = static_cast<unsigned char>(~b[12 + i]);
    return isPrivateIPv4(b + 4) || isPrivateIPv4(client);
  }
  return false;
}

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

// Reads literal addresses only and never looks up a name, so "example.com" throws. Both pointers
// view the same storage; the family is set once the matching parse has succeeded.
ResolvedAddress ResolvedAddress::numeric(const std::string& numeric) {
  ResolvedAddress result;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&result.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&result.storage);
  if (inet_pton(AF_INET, numeric.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    result.length = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, numeric.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    result.length = sizeof(sockaddr_in6);
  } else {
    throw std::invalid_argument("Not a numeric IP address: " + numeric);
  }
  return result;
}

// Any lookup failure gives an empty list, which `validate` reports as an unresolved host.
std::vector<ResolvedAddress> systemResolver(const std::string& name) {
  addrinfo hints{};
  // Without a socket type, getaddrinfo may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &raw) != 0) return {};
  // Owning the list from here frees it on every way out, including a throw while the vector grows.
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
  std::vector<ResolvedAddress> addresses;
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    // A longer address would overrun the storage in the copy below.
    if (entry->ai_addr == nullptr || entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ResolvedAddress address;
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    addresses.push_back(address);
  }
  return addresses;
}

// Compares text exactly, so an exception must be written as `numericText` produces it: "::1", not
// "0:0:0:0:0:0:0:1".
bool AddressPolicy::admitsAddress(const std::string& numeric) const {
  return std::find(admittedAddresses.begin(), admittedAddresses.end(), numeric) !=
         admittedAddresses.end();
}

bool AddressPolicy::admitsPort(int port) const {
  return port == 80 || port == 443 ||
         std::find(admittedPorts.begin(), admittedPorts.end(), port) != admittedPorts.end();
}

// Returns `text` unchanged or throws. The private ranges are applied only with `resolveDNS`, and a
// literal address takes that same path through the resolver.
std::string PublicURL::validate(const std::string& text, bool resolveDNS,
                                const AddressPolicy& policy) {
  auto address = WebAddress::parse(text);
  if (!address) throw StowletError(kNotSupported);
  auto scheme = address->scheme();
  if (!scheme) throw StowletError(kNotSupported);
  if (auto lower = asciiLowercased(*scheme); lower != "http" && lower != "https")
    throw StowletError(kNotSupported);

  auto host = address->host();
  if (!host || host->empty()) throw StowletError(kNotSupported);
  std::string lowerHost = asciiLowercased(*host);
  if (address->hasUserInfo()) throw StowletError(kNotSupported);
  if (lowerHost.find('%') != std::string::npos) throw StowletError(kNotSupported);
  if (auto port = address->port()) {
    // The upper bound is tested before the narrowing cast to int. An address without a port skips
    // this block.
    auto number = decimal(*port);
    if (!number || *number > 65535 || !policy.admitsPort(static_cast<int>(*number))) {
      throw StowletError(kNotSupported);
    }
  }

  // Brackets around an IPv6 literal are dropped, so "[::1]" is compared and resolved as "::1".
  std::string_view name = lowerHost;
  while (!name.empty() && (name.front() == '[' || name.front() == ']')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == '[' || name.back() == ']')) name.remove_suffix(1);
  for (auto reserved : kReservedNames) {
    if (name == reserved) throw StowletError(kPrivate);
  }
  for (auto ending : kReservedEndings) {
    if (endsWith(name, ending)) throw StowletError(kPrivate);
  }
  // A single label such as "router" normally has meaning only inside a local network. The colon
  // test lets IPv6 literals, which may have no dot, go on.
  if (name.find('.') == std::string_view::npos && name.find(':') == std::string_view::npos) {
    throw StowletError(kPrivate);
  }
  if (!resolveDNS) return text;

  std::vector<ResolvedAddress> addresses = policy.resolver(std::string(name));
  if (addresses.empty()) throw StowletError(kUnresolved);
  // One private address refuses the host even if the others are public, since a connection might
  // use any of them.
  for (const ResolvedAddress& resolved : addresses) {
    std::string numeric =
        numericText(reinterpret_cast<const sockaddr*>(&resolved.storage), resolved.length);
    if (isPrivate(numeric) && !policy.admitsAddress(numeric)) throw StowletError(kPrivate);
  }
  return text;
}

// Expects lowercase numeric text, as `numericText` gives it; the prefixes below would not match
// capitals.
bool PublicURL::isPrivate(const std::string& text) {
  if (text.find(':') != std::string::npos) {
    if (startsWith(text, "::ffff:")) return isPrivate(text.substr(7)) || embedsPrivateIPv4(text);
    if (text == "::" || text == "::1") return true;
    if (startsWith(text, "fc") || startsWith(text, "fd")) return true;
    // fe80::/10, the link-local range: ten fixed bits allow 8, 9, a or b as the third digit.
    if (startsWith(text, "fe8") || startsWith(text, "fe9") || startsWith(text, "fea") ||
        startsWith(text, "feb")) {
      return true;
    }
    if (startsWith(text, "ff")) return true;
    if (startsWith(text, "2001:db8:")) return true;
    return embedsPrivateIPv4(text);
  }

  // Pieces that are not numbers are dropped, so "1.2.x.4" yields three. Anything but exactly four
  // numbers, an empty text included, is treated as private.
  std::vector<long long> numbers;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t dot = rest.find('.');
    std::string_view piece = rest.substr(0, dot);
    if (auto number = decimal(piece)) numbers.push_back(*number);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  if (numbers.size() != 4) return true;
  return isPrivateIPv4(numbers[0], numbers[1], numbers[2]);
}

// The numeric flag prevents a reverse lookup, which could return a name instead of the address.
std::string PublicURL::numericText(const sockaddr* address, socklen_t length) {
  char host[1025];
  if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
    throw StowletError(kUnverified);
  }
  host[sizeof host - 1] = '\0';
  return asciiLowercased(host);
}

// An address that cannot be put into text is refused, not reported by an exception.
bool PublicURL::admits(const sockaddr* address, socklen_t length, const AddressPolicy& policy) {
  std::string numeric;
  try {
    numeric = numericText(address, length);
  } catch (const StowletError&) {
    return false;
  }
  return !isPrivate(numeric) || policy.admitsAddress(numeric);
}

// Resolves the target's host on each call, so it can block on DNS.
bool RedirectPolicy::allows(const std::string& target) const {
  try {
    PublicURL::validate(target, true, policy_);
    return true;
  } catch (const std::exception&) {
    // Any failure of the check refuses the redirect.
    return false;
  }
}

}  // namespace stowlet
