/*
 * Reduces a web address to one stable text, so that addresses differing only in the case of scheme
 * or host, in the fragment or in tracking items come out equal. canonicalURL() checks the address
 * first, hands X hosts to postID(), and otherwise joins slices of the original text. postID()
 * stands alone too, and answers with nullopt where canonicalURL() would throw.
 */
#include "capture/CanonicalURL.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <string_view>

#include "capture/ParsedURL.h"
#include "capture/ServiceHosts.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

constexpr const char* kIncompleteURL = "Only complete http and https URLs can be saved.";
constexpr std::size_t kMaxPostIDLength = 30;

constexpr std::array<std::string_view, 7> kTrackingParameters{
    "utm_source", "utm_medium", "utm_campaign", "utm_term", "utm_content", "fbclid", "gclid"};

// The name is decoded and lower-cased first, so "UTM%5Fsource=a" counts as tracking. An item
// without "=" is all name.
bool isTrackingItem(std::string_view item) {
  const std::string name = asciiLowercased(percentDecoded(item.substr(0, item.find('='))));
  for (std::string_view tracking : kTrackingParameters) {
    if (name == tracking) return true;
  }
  return false;
}

// The query items that are not tracking parameters, each exactly as written,
// in their order, joined by "&" (empty items keep their place).
std::string keptQueryItems(std::string_view query) {
  std::string kept;
  // Testing kept.empty() instead would lose separators after empty items: "&a=1" must stay "&a=1".
  // For "a=1&gclid=2&b=3" the result is "a=1&b=3".
  bool first = true;
  for (;;) {
    const std::size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    if (!isTrackingItem(item)) {
      if (!first) kept.push_back('&');
      kept.append(item);
      first = false;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return kept;
}

// Non-empty, at most 30 characters, each with the Unicode "number" property.
bool isNumericIdentifier(std::string_view text) {
  if (text.empty()) return false;
  std::size_t count = 0;
  for (std::int32_t offset = 0; offset < static_cast<std::int32_t>(text.size());) {
    UChar32 c;
    U8_NEXT(text.data(), offset, static_cast<std::int32_t>(text.size()), c);
    // U8_NEXT gives a negative value for malformed UTF-8. The limit counts code points, so a digit
    // of several bytes counts once.
    if (c < 0 || (U_GET_GC_MASK(c) & U_GC_N_MASK) == 0) return false;
    if (++count > kMaxPostIDLength) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> postID(const std::string& address) {
  const std::optional<ParsedURL> url = ParsedURL::parse(address);
  if (!url || !url->hasHost()) return std::nullopt;
  if (!hosts::isXPostHost(asciiLowercased(*url->host))) return std::nullopt;
  const std::vector<std::string_view> segments = url->pathSegments();
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (percentDecoded(segments[i]) != "status") continue;
    // The first "status" segment decides: "/name/status/123/photo/1" gives "123", and a missing or
    // non-numeric successor ends the search.
    if (i + 1 == segments.size()) return std::nullopt;
    std::string identifier = percentDecoded(segments[i + 1]);
    if (!isNumericIdentifier(identifier)) return std::nullopt;
    return identifier;
  }
  return std::nullopt;
}

std::string canonicalURL(const std::string& address) {
  const std::optional<ParsedURL> url = ParsedURL::parse(address);
  if (!url || !url->scheme || !url->hasHost() || url->userInfo) throw StowletError(kIncompleteURL);
  const std::string scheme = asciiLowercased(*url->scheme);
  if (scheme != "http" && scheme != "https") throw StowletError(kIncompleteURL);
  const std::string host = asciiLowercased(*url->host);

  if (hosts::isXPostHost(host)) {
    // A page on an X host that is not a post falls through to the general rewriting.
    if (std::optional<std::string> id = postID(address)) return hosts::xCanonicalPostURL(*id);
  }

  // Rebuilt from the text itself, so that everything but the lower-cased
  // scheme and host, the dropped fragment and the dropped tracking items
  // stays byte for byte as written (port, path, percent-encoding).
  const std::string_view text = url->text;
  const std::size_t hostStart = url->offsetOf(*url->host);
  const std::size_t hostEnd = hostStart + url->host->size();
  std::size_t restEnd = text.size();
  if (url->query) {
    // The step back of one leaves out the "?" or "#" before the part. A query precedes any
    // fragment, so cutting there drops both.
    restEnd = url->offsetOf(*url->query) - 1;
  } else if (url->fragment) {
    restEnd = url->offsetOf(*url->fragment) - 1;
  }

  std::string canonical;
  canonical.reserve(text.size());
  canonical.append(scheme);
  canonical.append(text.substr(url->scheme->size(), hostStart - url->scheme->size()));
  canonical.append(host);
  canonical.append(text.substr(hostEnd, restEnd - hostEnd));
  if (url->query) {
    const std::string kept = keptQueryItems(*url->query);
    if (!kept.empty()) {
      canonical.push_back('?');
      canonical.append(kept);
    }
  }
  return canonical;
}

}  // namespace stowlet
