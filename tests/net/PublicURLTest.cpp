// The public address guard with the real rules. Names are answered by a
// stand-in resolver so no test asks the network; numeric hosts are parsed as
// getaddrinfo parses them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "net/PublicURL.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

constexpr const char* kNotSupported = "This capture URL is not a supported public web address.";
constexpr const char* kPrivate = "Private network addresses are not downloaded.";
constexpr const char* kUnresolved = "The source host could not be resolved.";
constexpr const char* kUnverified = "The source address could not be verified.";

// getaddrinfo restricted to numeric hosts, so nothing is looked up.
std::vector<ResolvedAddress> numericOnly(const std::string& name) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* list = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return {};
  std::vector<ResolvedAddress> result;
  for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    ResolvedAddress address;
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    result.push_back(address);
  }
  freeaddrinfo(list);
  return result;
}

// The real policy with a resolver that knows a few names and counts its calls.
struct StandInDNS {
  std::map<std::string, std::vector<std::string>> answers{
      {"example.com", {"93.184.216.34"}},
      {"v6.example.com", {"2606:2800:220:1:248:1893:25c8:1946"}},
      {"both.example.com", {"93.184.216.34", "2606:2800:220:1:248:1893:25c8:1946"}},
      {"mixed.example.com", {"93.184.216.34", "10.0.0.7"}},
      {"mixed6.example.com", {"2606:2800:220:1:248:1893:25c8:1946", "fd00::5"}},
      {"mapped.example.com", {"::ffff:192.168.1.5"}},
      {"nat64.example.com", {"64:ff9b::a00:1"}},
      {"local-nat64.example.com", {"64:ff9b:1:a:b:c:c0a8:105"}},
      {"public-nat64.example.com", {"64:ff9b::5db8:d822"}},
      // The local-use translation prefix is not globally reachable, whatever
      // it embeds; nor is the deprecated site-local range.
      {"local-use-nat64.example.com", {"64:ff9b:1::5db8:d822"}},
      {"site-local.example.com", {"2606:4700::1111", "fec0::1"}},
  };
  std::vector<std::string> asked;

  AddressPolicy policy() {
    AddressPolicy policy;
    policy.resolver = [this](const std::string& name) {
      asked.push_back(name);
      std::vector<ResolvedAddress> result;
      if (auto found = answers.find(name); found != answers.end()) {
        for (const auto& numeric : found->second)
          result.push_back(ResolvedAddress::numeric(numeric));
        return result;
      }
      return numericOnly(name);
    };
    return policy;
  }
};

// The message validate throws, or nullopt when it accepts.
std::optional<std::string> refusal(const std::string& text, bool resolveDNS,
                                   const AddressPolicy& policy) {
  try {
    std::string accepted = PublicURL::validate(text, resolveDNS, policy);
    EXPECT_EQ(accepted, text);
    return std::nullopt;
  } catch (const StowletError& error) {
    return std::string(error.what());
  }
}

struct ValidateCase {
  const char* text;
  std::optional<const char*> message;  // nullopt: accepted
};

TEST(PublicURLValidate, FormSchemesPortsAndUserInformation) {
  const ValidateCase cases[] = {
      {"https://example.com/a.jpg", std::nullopt},
      {"http://example.com/a.jpg", std::nullopt},
      {"HTTPS://EXAMPLE.COM/A.jpg", std::nullopt},
      {"http://example.com:80/a", std::nullopt},
      {"https://example.com:443/a", std::nullopt},
      {"https://example.com:8443/a", kNotSupported},
      {"http://example.com:8080/a", kNotSupported},
      {"http://example.com:99999999999999999999/a", kNotSupported},
      {"ftp://example.com/a", kNotSupported},
      {"file:///etc/passwd", kNotSupported},
      {"javascript:alert(1)", kNotSupported},
      {"https://user@example.com/a", kNotSupported},
      {"https://user:secret@example.com/a", kNotSupported},
      {"https://@example.com/a", kNotSupported},
      {"https://exa%6Dple.com/a", kNotSupported},
      {"http://[fe80::1%25eth0]/a", kNotSupported},
      {"//example.com/a", kNotSupported},
      {"/relative/path", kNotSupported},
      {"http:///no-host", kNotSupported},
      {"not an address", kNotSupported},
      {"", kNotSupported},
  };
  StandInDNS dns;
  AddressPolicy policy = dns.policy();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto message = refusal(c.text, true, policy);
    if (c.message) {
      EXPECT_EQ(message, std::string(*c.message));
    } else {
      EXPECT_EQ(message, std::nullopt);
    }
  }
}

TEST(PublicURLValidate, ReservedAndSingleLabelNamesAreRefusedBeforeResolving) {
  const char* texts[] = {
      "http://localhost/a",     "http://LOCALHOST:80/a", "http://localhost.localdomain/a",
      "http://printer.local/a", "https://db.internal/a", "http://app.localhost/a",
      "http://Printer.LOCAL/a", "http://nas/a",          "http://intranet:443/",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    for (bool resolveDNS : {true, false}) {
      StandInDNS dns;
      EXPECT_EQ(refusal(text, resolveDNS, dns.policy()), std::string(kPrivate));
      EXPECT_TRUE(dns.asked.empty());
    }
  }
}

TEST(PublicURLValidate, FormIsCheckedBeforeTheName) {
  StandInDNS dns;
  EXPECT_EQ(refusal("http://localhost:8443/", true, dns.policy()), std::string(kNotSupported));
  EXPECT_EQ(refusal("gopher://nas/", true, dns.policy()), std::string(kNotSupported));
}

TEST(PublicURLValidate, EveryResolvedAddressMustBePublic) {
  const ValidateCase cases[] = {
      {"https://example.com/", std::nullopt},
      {"https://v6.example.com/", std::nullopt},
      {"https://both.example.com/", std::nullopt},
      {"https://mixed.example.com/", kPrivate},
      {"https://mixed6.example.com/", kPrivate},
      {"https://mapped.example.com/", kPrivate},
      {"https://nat64.example.com/", kPrivate},
      {"https://local-nat64.example.com/", kPrivate},
      {"https://public-nat64.example.com/", std::nullopt},
      {"https://local-use-nat64.example.com/", kPrivate},
      {"https://site-local.example.com/", kPrivate},
      {"http://[fec0::1]/a", kPrivate},
      {"http://[fec0::5db8:d822]/a", kPrivate},
      {"https://unknown.example.com/", kUnresolved},
      // Numeric hosts, answered by the system resolver without a lookup.
      {"http://8.8.8.8/a", std::nullopt},
      {"http://[2606:4700::1111]/a", std::nullopt},
      {"http://127.0.0.1/a", kPrivate},
      {"http://10.1.2.3/a", kPrivate},
      {"http://192.0.2.1/a", kPrivate},
      {"http://192.0.78.9/a", std::nullopt},
      {"http://[::1]/a", kPrivate},
      {"http://[::ffff:192.168.1.5]/a", kPrivate},
      {"http://[::127.0.0.1]/a", kPrivate},
      {"http://0x7f.1/a", kPrivate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    StandInDNS dns;
    auto message = refusal(c.text, true, dns.policy());
    if (c.message) {
      EXPECT_EQ(message, std::string(*c.message));
    } else {
      EXPECT_EQ(message, std::nullopt);
    }
  }
}

TEST(PublicURLValidate, TheRealResolverRefusesLoopbackLiterals) {
  EXPECT_EQ(refusal("http://[::1]/a", true, AddressPolicy{}), std::string(kPrivate));
  EXPECT_EQ(refusal("http://127.0.0.1/a", true, AddressPolicy{}), std::string(kPrivate));
  EXPECT_EQ(refusal("http://8.8.4.4/a", true, AddressPolicy{}), std::nullopt);
}

TEST(PublicURLValidate, WithoutResolvingOnlyTheFormAndNameAreChecked) {
  StandInDNS dns;
  EXPECT_EQ(refusal("https://unknown.example.com/", false, dns.policy()), std::nullopt);
  EXPECT_EQ(refusal("https://mixed.example.com/", false, dns.policy()), std::nullopt);
  EXPECT_EQ(refusal("http://10.0.0.1/", false, dns.policy()), std::nullopt);
  EXPECT_TRUE(dns.asked.empty());
}

TEST(PublicURLValidate, ResolvesTheLowerCaseNameWithoutBrackets) {
  StandInDNS dns;
  refusal("https://Example.COM/", true, dns.policy());
  refusal("http://[2606:4700::1111]/", true, dns.policy());
  EXPECT_EQ(dns.asked, (std::vector<std::string>{"example.com", "2606:4700::1111"}));
}

TEST(PublicURLValidate, AnAddressWithoutNumericTextCannotBeVerified) {
  AddressPolicy policy;
  policy.resolver = [](const std::string&) {
    // An IPv4 answer cut short: it has no numeric form.
    ResolvedAddress truncated = ResolvedAddress::numeric("93.184.216.34");
    truncated.length = 2;
    return std::vector<ResolvedAddress>{truncated};
  };
  EXPECT_EQ(refusal("https://example.com/", true, policy), std::string(kUnverified));
}

TEST(PublicURLIsPrivate, IPv4Ranges) {
  const char* privateAddresses[] = {
      "0.0.0.0",         "0.1.2.3",         "10.1.2.3",        "127.0.0.1",
      "127.255.255.254", "100.64.0.1",      "100.127.255.255", "169.254.1.1",
      "172.16.0.1",      "172.31.0.1",      "192.0.0.1",       "192.0.0.255",
      "192.0.2.1",       "192.168.1.5",     "198.18.0.1",      "198.19.0.1",
      "224.0.0.1",       "239.255.255.250", "240.0.0.1",       "255.255.255.255",
      "1.2.3",           "1.2.3.4.5",       "not.an.ip.text",  "",
  };
  const char* publicAddresses[] = {
      "8.8.8.8",     "1.1.1.1",    "9.255.255.255", "11.0.0.1",        "100.63.255.255",
      "100.128.0.1", "126.0.0.1",  "128.0.0.1",     "169.253.1.1",     "169.255.1.1",
      "172.15.0.1",  "172.32.0.1", "192.0.1.1",     "192.0.3.1",       "192.0.78.9",
      "192.167.1.1", "198.17.0.1", "198.20.0.1",    "223.255.255.255", "1..2.3.4",
  };
  for (const char* text : privateAddresses) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(PublicURL::isPrivate(text));
  }
  for (const char* text : publicAddresses) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(PublicURL::isPrivate(text));
  }
}

TEST(PublicURLIsPrivate, IPv6Ranges) {
  const char* privateAddresses[] = {
      "::",
      "::1",
      "::ffff:192.168.1.5",
      "::ffff:10.0.0.1",
      "::ffff:127.0.0.1",
      "fc00::1",
      "fd12:3456:789a::1",
      "fe80::1",
      "fe80::1%eth0",
      "fe9f::1",
      "feab::1",
      "febf::1",
      "ff02::1",
      "ff05::1:3",
      "2001:db8::1",
      "2001:db8:85a3::8a2e:370:7334",
      // IPv4 inside IPv6: hex IPv4-mapped, IPv4-compatible, NAT64, 6to4, Teredo.
      "::ffff:c0a8:105",
      "::127.0.0.1",
      "::a00:1",
      "::192.168.0.1",
      "64:ff9b::a00:1",
      "64:ff9b::192.168.1.1",
      "64:ff9b::7f00:1",
      "2002:c0a8:101::1",
      "2002:a00:1::",
      "2002:7f00:1:0:0:0:0:1",
      "2001:0:4136:e378:8000:63bf:3fff:fdd2",  // client 192.0.2.45
      "2001:0:4136:e378:8000:63bf:f5ff:fffe",  // client 10.0.0.1
      "2001:0:a00:1:8000:63bf:f7f7:f7f7",      // server 10.0.0.1
      // The local-use NAT64 prefix 64:ff9b:1::/48, IPv4 in the last 32 bits.
      "64:ff9b:1::a00:1",
      "64:ff9b:1::192.168.1.1",
      "64:ff9b:1::a9fe:a9fe",
      "64:ff9b:1:ffff:ffff:ffff:7f00:1",
      "64:ff9b:1:0:1:2:e000:1",
      "64:ff9b:1::",
      // Not globally reachable whatever they embed: the local-use NAT64
      // prefix, IPv4-compatible addresses, and reserved space.
      "64:ff9b:1::808:808",
      "64:ff9b:1:ffff:ffff:ffff:808:808",
      "::8.8.8.8",
      "64:ff9b:2::a00:1",
      "64:ff9b:0:1::a00:1",
      "fec0::1",
      "fe7f::1",
      "not an address",
  };
  const char* publicAddresses[] = {
      "2606:4700::1111",
      "2a00:1450:4001:81b::200e",
      "::ffff:8.8.8.8",
      "::ffff:808:808",
      "64:ff9b::808:808",
      "2002:808:808::1",
      "2001:0:4136:e378:8000:63bf:f7f7:f7f7",
      "2001:db9::1",
  };
  for (const char* text : privateAddresses) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(PublicURL::isPrivate(text));
  }
  for (const char* text : publicAddresses) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(PublicURL::isPrivate(text));
  }
}

// One address inside each block of the IANA IPv6 special-purpose registry
// (and of the address space registry's reserved space), with the verdict its
// "globally reachable" column gives; the embedding blocks are judged by the
// IPv4 address they carry, so each appears with a public and a private one.
TEST(PublicURLIsPrivate, EveryRowOfTheIPv6Registries) {
  const struct {
    const char* block;
    const char* address;
    bool refused;
  } rows[] = {
      {"::/128 unspecified", "::", true},
      {"::1/128 loopback", "::1", true},
      {"::ffff:0:0/96 IPv4-mapped, public", "::ffff:93.184.216.34", false},
      {"::ffff:0:0/96 IPv4-mapped, private", "::ffff:172.16.0.1", true},
      {"64:ff9b::/96 translation, public", "64:ff9b::93.184.216.34", false},
      {"64:ff9b::/96 translation, private", "64:ff9b::100.64.0.1", true},
      {"64:ff9b:1::/48 local-use translation", "64:ff9b:1::93.184.216.34", true},
      {"100::/64 discard-only", "100::1", true},
      {"100:0:0:1::/64 dummy prefix", "100:0:0:1::1", true},
      {"2001::/23 IETF protocol assignments", "2001:100::1", true},
      {"2001::/32 Teredo, public", "2001:0:5db8:d822:8000:63bf:a247:27dd", false},
      {"2001::/32 Teredo, private client", "2001:0:5db8:d822:8000:63bf:f5ff:fffe", true},
      {"2001:1::1/128 port control anycast", "2001:1::1", false},
      {"2001:1::2/128 TURN anycast", "2001:1::2", false},
      {"2001:1::3/128 DNS-SD anycast", "2001:1::3", false},
      {"2001:1::/32 beside the anycasts", "2001:1::4", true},
      {"2001:2::/48 benchmarking", "2001:2::1", true},
      {"2001:3::/32 AMT", "2001:3::1", false},
      {"2001:4:112::/48 AS112", "2001:4:112::1", false},
      {"2001:10::/28 deprecated ORCHID", "2001:10::1", true},
      {"2001:20::/28 ORCHIDv2", "2001:20::1", false},
      {"2001:30::/28 drone remote ID", "2001:30::1", false},
      {"2001:db8::/32 documentation", "2001:db8::1", true},
      {"2002::/16 6to4, public", "2002:5db8:d822::1", false},
      {"2002::/16 6to4, private", "2002:a9fe:a9fe::1", true},
      {"2620:4f:8000::/48 AS112 direct delegation", "2620:4f:8000::1", false},
      {"3fff::/20 documentation", "3fff:fff::1", true},
      {"3fff:1000:: just past it", "3fff:1000::1", false},
      {"5f00::/16 segment routing", "5f00::1", true},
      {"fc00::/7 unique local", "fdff::1", true},
      {"fe80::/10 link-local", "febf:ffff::1", true},
      {"fec0::/10 site-local", "feff::1", true},
      {"ff00::/8 multicast", "ff0e::1", true},
      {"2000::/3 global unicast, first", "2000::1", false},
      {"2000::/3 global unicast, last", "3fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false},
      {"reserved below 2000::/3", "1fff:ffff::1", true},
      {"reserved above 2000::/3", "4000::1", true},
      {"reserved ::/8 beyond the named blocks", "::2", true},
      {"reserved fe00::/9", "fe00::1", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.block);
    EXPECT_EQ(PublicURL::isPrivate(row.address), row.refused) << row.address;
  }
}

TEST(PublicURLAdmits, SocketAddressesUnderTheRealPolicy) {
  const std::pair<const char*, bool> cases[] = {
      {"8.8.8.8", true},
      {"127.0.0.1", false},
      {"10.0.0.1", false},
      {"2606:4700::1111", true},
      {"::1", false},
      {"64:ff9b::a00:1", false},
      {"64:ff9b:1::a00:1", false},
      {"64:ff9b:1::808:808", false},
      {"fec0::1", false},
      {"64:ff9b::808:808", true},
  };
  for (const auto& [numeric, admitted] : cases) {
    SCOPED_TRACE(numeric);
    ResolvedAddress address = ResolvedAddress::numeric(numeric);
    EXPECT_EQ(PublicURL::admits(reinterpret_cast<const sockaddr*>(&address.storage), address.length,
                                AddressPolicy{}),
              admitted);
  }
}

TEST(RedirectPolicyTest, FollowsOnlyTargetsTheGuardAccepts) {
  StandInDNS dns;
  RedirectPolicy redirects(dns.policy());
  EXPECT_TRUE(redirects.allows("https://example.com/next.jpg"));
  EXPECT_FALSE(redirects.allows("http://10.0.0.1/admin"));
  EXPECT_FALSE(redirects.allows("http://localhost/"));
  EXPECT_FALSE(redirects.allows("https://mixed.example.com/"));
  EXPECT_FALSE(redirects.allows("https://example.com:8443/"));
  EXPECT_FALSE(redirects.allows("ftp://example.com/"));
  EXPECT_FALSE(redirects.allows("https://unknown.example.com/"));
}

}  // namespace
}  // namespace stowlet
