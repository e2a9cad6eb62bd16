/*
 * Decides which service a host name belongs to by comparing it with fixed names, by a domain
 * suffix test, and for Pinterest's country sites by an ICU regular expression compiled on first
 * use.
 */
#include "capture/ServiceHosts.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace stowlet::hosts {
namespace {

// Compiled once; a RegexPattern is safe to share, its matchers are not.
const icu::RegexPattern* pinterestPattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(
            pinterestHostPattern.data(), static_cast<int32_t>(pinterestHostPattern.size()))),
        0, parseError, status));
    // A failed compile is kept as null for the whole run; isPinterestHost then recognises only the
    // fixed domains.
    if (U_FAILURE(status)) compiled.reset();
    return compiled;
  }();
  return pattern.get();
}

}  // namespace

bool isXPostHost(std::string_view host) {
  return std::find(xPostHosts.begin(), xPostHosts.end(), host) != xPostHosts.end();
}

bool isDomainOrSubdomain(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

bool isPinterestHost(std::string_view host) {
  if (isDomainOrSubdomain(host, pinterestDomain) || host == pinterestShortLinkDomain) return true;
  const icu::RegexPattern* pattern = pinterestPattern();
  if (pattern == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(host.data(), static_cast<int32_t>(host.size())));
  // The matcher refers to `text` without copying it, so `text` must outlive it.
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
  if (U_FAILURE(status)) return false;
  const bool matched = matcher->matches(status);
  return U_SUCCESS(status) && matched;
}

bool isDribbbleHost(std::string_view host) {
  return isDomainOrSubdomain(host, dribbbleDomain);
}

bool isInstagramHost(std::string_view host) {
  return isDomainOrSubdomain(host, instagramDomain);
}

// Depends on the id alone, appended unchanged.
std::string xCanonicalPostURL(std::string_view postID) {
  std::string url(xCanonicalPostPrefix);
  url.append(postID);
  return url;
}

}  // namespace stowlet::hosts
