/*
 * Decides whether a URL or a socket address may be fetched, by turning addresses into numeric text
 * and judging that text against private and reserved ranges. The form and name checks in validate
 * run first and need no network; then the policy's resolver supplies addresses, and each of them
 * has to pass. The per-socket and redirect checks reuse the same pieces, so the three entry points
 * agree. The code leans towards refusal: text that cannot be parsed or classified counts as
 * private, and an address the policy lists is the one exception.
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
// Each ending begins with its dot, so "printer.local" matches while "notlocal" does not.
constexpr std::array<std::string_view, 3> kReservedEndings = {".localhost", ".local", ".internal"};

// The size test comes first because the subtraction would wrap around for a text shorter than the
// suffix.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::optional<long long> decimal(std::string_view piece) {
  return parseInteger(piece);
}

// The fourth octet is not needed, since no block tested here is narrower than a /24. Anything
// above 223 is multicast, reserved or broadcast space.
bool isPrivateIPv4(long long a, long long b, long long c) {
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

// Takes octets in network order and reads the first three, so callers can point straight into the
// bytes of an IPv6 address.
bool isPrivateIPv4(const unsigned char* octets) {
  return isPrivateIPv4(octets[0], octets[1], octets[2]);
}

// How the guard judges an IPv6 address whose longest matching prefix is a
// row of kIPv6Ranges.
enum class IPv6Verdict {
  refuse,        // not globally reachable
  admit,         // global unicast
  embeddedIPv4,  // reaches the IPv4 address in its last 32 bits
  sixToFour,     // 6to4: the IPv4 address in bits 16-47
  teredo,        // Teredo: the server in bits 32-63, the client inverted at the end
};

// One row of the table below. Rows may overlap and stand in any order, because judge picks by
// prefix length and not by position.
struct IPv6Range {
  const char* prefix;
  int length;
  IPv6Verdict verdict;
};

// The IANA IPv6 Special-Purpose Address Registry, each block judged by its
// "globally reachable" column, inside the global unicast space 2000::/3 of
// the address space registry. An address that no row covers lies in space
// the IETF keeps reserved (the rest of ::/8, fe00::/9, fec0::/10 once
// site-local, ...), which no public host holds: refused.
constexpr IPv6Range kIPv6Ranges[] = {
    {"2000::", 3, IPv6Verdict::admit},
    {"::", 128, IPv6Verdict::refuse},               // unspecified
    {"::1", 128, IPv6Verdict::refuse},              // loopback
    {"::ffff:0:0", 96, IPv6Verdict::embeddedIPv4},  // IPv4-mapped
    {"64:ff9b::", 96, IPv6Verdict::embeddedIPv4},   // IPv4/IPv6 translation
    {"64:ff9b:1::", 48, IPv6Verdict::refuse},       // local-use translation
    {"100::", 64, IPv6Verdict::refuse},             // discard-only
    {"100:0:0:1::", 64, IPv6Verdict::refuse},       // dummy prefix
    {"2001::", 23, IPv6Verdict::refuse},            // IETF protocol assignments
    {"2001::", 32, IPv6Verdict::teredo},            // Teredo
    {"2001:1::1", 128, IPv6Verdict::admit},         // port control anycast
    {"2001:1::2", 128, IPv6Verdict::admit},         // TURN anycast
    {"2001:1::3", 128, IPv6Verdict::admit},         // DNS-SD service registration anycast
    {"2001:2::", 48, IPv6Verdict::refuse},          // benchmarking
    {"2001:3::", 32, IPv6Verdict::admit},           // AMT
    {"2001:4:112::", 48, IPv6Verdict::admit},       // AS112
    {"2001:10::", 28, IPv6Verdict::refuse},         // deprecated ORCHID
    {"2001:20::", 28, IPv6Verdict::admit},          // ORCHIDv2
    {"2001:30::", 28, IPv6Verdict::admit},          // drone remote ID
    {"2001:db8::", 32, IPv6Verdict::refuse},        // documentation
    {"2002::", 16, IPv6Verdict::sixToFour},         // 6to4
    {"2620:4f:8000::", 48, IPv6Verdict::admit},     // AS112 direct delegation
    {"3fff::", 20, IPv6Verdict::refuse},            // documentation
    {"5f00::", 16, IPv6Verdict::refuse},            // segment routing SIDs
    {"fc00::", 7, IPv6Verdict::refuse},             // unique local
    {"fe80::", 10, IPv6Verdict::refuse},            // link-local
    {"fec0::", 10, IPv6Verdict::refuse},            // site-local, deprecated
    {"ff00::", 8, IPv6Verdict::refuse},             // multicast
};

// Compares whole bytes first, then the leftover bits under a mask. For fe80::/10 that is one whole
// byte and two bits, mask 0xC0, so febf::1 matches and fec0::1 does not.
bool hasPrefix(const in6_addr& address, const in6_addr& prefix, int length) {
  const unsigned char* a = address.s6_addr;
  const unsigned char* p = prefix.s6_addr;
  const int whole = length / 8;
  if (std::memcmp(a, p, static_cast<std::size_t>(whole)) != 0) return false;
  const int rest = length % 8;
  // This return is also what keeps a /128 from reading a seventeenth byte below.
  if (rest == 0) return true;
  const auto mask = static_cast<unsigned char>(0xff << (8 - rest));
  return (a[whole] & mask) == (p[whole] & mask);
}

// The verdict of the longest prefix that covers `address`; refuse when none does.
IPv6Verdict judge(const in6_addr& address) {
  IPv6Verdict verdict = IPv6Verdict::refuse;
  // Starts below any real length so that the first covering row is taken, whatever its length.
  int longest = -1;
  for (const IPv6Range& range : kIPv6Ranges) {
    in6_addr prefix{};
    inet_pton(AF_INET6, range.prefix, &prefix);
    // The longer prefix overrides the shorter. 2001:1::1 is covered by 2000::/3 (admit), 2001::/23
    // (refuse) and its own /128 (admit), and the /128 decides. Two different prefixes of equal
    // length cannot both cover one address, so ties need no rule.
    if (range.length > longest && hasPrefix(address, prefix, range.length)) {
      verdict = range.verdict;
      longest = range.length;
    }
  }
  return verdict;
}

bool isPrivateIPv6(const std::string& text) {
  // A link-local address may carry a zone, as in "fe80::1%eth0", which inet_pton does not accept
  // in this form. Without a '%', find returns npos and the whole text is kept.
  const std::string numeric = text.substr(0, text.find('%'));
  in6_addr parsed{};
  // Text that is not an IPv6 address is treated as private, so a parse failure never admits
  // anything.
  if (inet_pton(AF_INET6, numeric.c_str(), &parsed) != 1) return true;
  const unsigned char* b = parsed.s6_addr;
  switch (judge(parsed)) {
    case IPv6Verdict::refuse:
      return true;
    case IPv6Verdict::admit:
      return false;
    case IPv6Verdict::embeddedIPv4:
      return isPrivateIPv4(b + 12);
    case IPv6Verdict::sixToFour:
      // 2002:a00:1:: holds 10, 0, 0, 1 in bytes 2 to 5 and is refused.
      return isPrivateIPv4(b + 2);
    case IPv6Verdict::teredo: {
      unsigned char client[4];
      // Teredo stores the client address with its bits flipped: the bytes f5 ff ff fe stand for
      // 10.0.0.1. Both the server and the client have to be public.
      for (int i = 0; i < 4; ++i) client[i] = static_cast<unsigned char>(~b[12 + i]);
      return isPrivateIPv4(b + 4) || isPrivateIPv4(client);
    }
  }
  return true;
}

// Lets unique_ptr release the whole getaddrinfo list, even when growing the result vector throws.
struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

ResolvedAddress ResolvedAddress::numeric(const std::string& numeric) {
  ResolvedAddress result;
  // Both pointers view the same zeroed storage, and only the family that parses is recorded. The
  // port stays zero. The length is that of the concrete sockaddr type, not of the storage.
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

std::vector<ResolvedAddress> systemResolver(const std::string& name) {
  addrinfo hints{};
  // Without a socket type, getaddrinfo may return each address several times, once per type. The
  // family stays unspecified, so both IPv4 and IPv6 are asked for.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &raw) != 0) return {};
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
  std::vector<ResolvedAddress> addresses;
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    // The size check keeps the copy below within the storage.
    if (entry->ai_addr == nullptr || entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ResolvedAddress address;
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    addresses.push_back(address);
  }
  return addresses;
}

bool AddressPolicy::admitsAddress(const std::string& numeric) const {
  // An exact text comparison: a listed address has to be spelled as numericText writes it, so
  // "::1" matches but "0:0:0:0:0:0:0:1" does not.
  return std::find(admittedAddresses.begin(), admittedAddresses.end(), numeric) !=
         admittedAddresses.end();
}

bool AddressPolicy::admitsPort(int port) const {
  return port == 80 || port == 443 ||
         std::find(admittedPorts.begin(), admittedPorts.end(), port) != admittedPorts.end();
}

// Returns the text unchanged; the lower-cased host serves the checks alone. With resolveDNS false
// the check stops after the name rules, so isPrivate is not consulted, even for a host written as
// a numeric address.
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
  // A percent sign would mean an escaped host or an IPv6 zone; neither is accepted.
  if (lowerHost.find('%') != std::string::npos) throw StowletError(kNotSupported);
  if (auto port = address->port()) {
    auto number = decimal(*port);
    // The range test precedes the cast, so a large number cannot wrap into an admitted port when
    // narrowed to int. A URL without an explicit port skips this block.
    if (!number || *number > 65535 || !policy.admitsPort(static_cast<int>(*number))) {
      throw StowletError(kNotSupported);
    }
  }

  // An IPv6 host may come in brackets; "[::1]" becomes "::1", the form the resolver takes. The
  // view points into lowerHost, which has to outlive it.
  std::string_view name = lowerHost;
  while (!name.empty() && (name.front() == '[' || name.front() == ']')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == '[' || name.back() == ']')) name.remove_suffix(1);
  for (auto reserved : kReservedNames) {
    if (name == reserved) throw StowletError(kPrivate);
  }
  for (auto ending : kReservedEndings) {
    if (endsWith(name, ending)) throw StowletError(kPrivate);
  }
  // A single label such as "intranet" could resolve only inside a local network. The colon test
  // spares IPv6 literals, which need not contain a dot.
  if (name.find('.') == std::string_view::npos && name.find(':') == std::string_view::npos) {
    throw StowletError(kPrivate);
  }
  if (!resolveDNS) return text;

  std::vector<ResolvedAddress> addresses = policy.resolver(std::string(name));
  if (addresses.empty()) throw StowletError(kUnresolved);
  // One private answer refuses the host even if the others are public, because a connection might
  // use any of them.
  for (const ResolvedAddress& resolved : addresses) {
    std::string numeric =
        numericText(reinterpret_cast<const sockaddr*>(&resolved.storage), resolved.length);
    if (isPrivate(numeric) && !policy.admitsAddress(numeric)) throw StowletError(kPrivate);
  }
  return text;
}

bool PublicURL::isPrivate(const std::string& text) {
  // A colon occurs only in IPv6 text, IPv4-mapped forms included.
  if (text.find(':') != std::string::npos) return isPrivateIPv6(text);

  std::vector<long long> numbers;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t dot = rest.find('.');
    std::string_view piece = rest.substr(0, dot);
    if (auto number = decimal(piece)) numbers.push_back(*number);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  // Pieces that are not numbers are not collected, so "10.1" or a host name ends with the wrong
  // count and is treated as private.
  if (numbers.size() != 4) return true;
  return isPrivateIPv4(numbers[0], numbers[1], numbers[2]);
}

std::string PublicURL::numericText(const sockaddr* address, socklen_t length) {
  char host[1025];
  // NI_NUMERICHOST makes this a plain formatting step, with no reverse lookup of the name.
  if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
    throw StowletError(kUnverified);
  }
  host[sizeof host - 1] = '\0';
  return asciiLowercased(host);
}

// Judges the socket address itself rather than a name, so it still holds if the name resolves
// differently after validate has run. An address without numeric text yields false instead of an
// exception.
bool PublicURL::admits(const sockaddr* address, socklen_t length, const AddressPolicy& policy) {
  std::string numeric;
  try {
    numeric = numericText(address, length);
  } catch (const StowletError&) {
    return false;
  }
  return !isPrivate(numeric) || policy.admitsAddress(numeric);
}

bool RedirectPolicy::allows(const std::string& target) const {
  try {
    // Resolution is always on here, so a redirect to a public-looking name that points at a
    // private address is refused too.
    PublicURL::validate(target, true, policy_);
    return true;
  } catch (const std::exception&) {
    // Any failure of the check refuses the redirect.
    return false;
  }
}

}  // namespace stowlet
