// The host names of the services a capture can come from, kept in one place,
// and the tests built on them. Constants and pure functions, any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace stowlet::hosts {

// Hosts that serve X posts: the current domain and the former one with the
// prefixes the service has used.
inline constexpr std::array<std::string_view, 5> xPostHosts{
    "x.com", "www.x.com", "twitter.com", "www.twitter.com", "mobile.twitter.com"};

// Every post has this address, whatever host or path it was captured from.
inline constexpr std::string_view xCanonicalPostPrefix = "https://x.com/i/status/";

// The X image server; photo identifiers are read from its /media/ paths.
inline constexpr std::string_view xImageHost = "pbs.twimg.com";

inline constexpr std::string_view pinterestDomain = "pinterest.com";
inline constexpr std::string_view pinterestShortLinkDomain = "pin.it";
// Country sites: an optional two-letter label, an optional www., then the
// name with a two-letter country domain or the UK, Australian or Mexican
// two-level suffix. ICU syntax, matched against a lower-cased host.
inline constexpr std::string_view pinterestHostPattern =
    R"(^(?:[a-z]{2}\.)?(?:www\.)?pinterest\.(?:[a-z]{2}|co\.uk|com\.au|com\.mx)$)";

inline constexpr std::string_view dribbbleDomain = "dribbble.com";
inline constexpr std::string_view instagramDomain = "instagram.com";

// `host` must already be lower-cased.
bool isXPostHost(std::string_view host);
bool isPinterestHost(std::string_view host);
bool isDribbbleHost(std::string_view host);
bool isInstagramHost(std::string_view host);

// `host` is `domain` itself or a subdomain of it.
bool isDomainOrSubdomain(std::string_view host, std::string_view domain);

std::string xCanonicalPostURL(std::string_view postID);

}  // namespace stowlet::hosts
