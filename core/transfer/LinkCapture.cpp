#include "transfer/LinkCapture.h"

#include <arpa/inet.h>

#include <ctime>

#include "capture/CanonicalURL.h"
#include "capture/CaptureIdentity.h"
#include "capture/CaptureLimits.h"
#include "capture/ParsedURL.h"
#include "items/Tags.h"
#include "net/PublicURL.h"
#include "support/ControlCharacters.h"
#include "support/Graphemes.h"
#include "support/StowletError.h"
#include "support/Text.h"

namespace stowlet {
namespace {

// A description this long in bytes is cut even below its character limit,
// so that the whole capture stays within a message's size.
constexpr std::size_t kDescriptionBytes = 400'000;

// `text` cut to `graphemes` characters and to about `bytes` bytes, at a
// character's end.
std::string cut(const std::string& text, std::size_t graphemes, std::size_t bytes) {
  std::string kept = exceedsGraphemes(text, graphemes) ? graphemePrefix(text, graphemes) : text;
  if (kept.size() > bytes) {
    // Back to the start of a UTF-8 sequence, then to a whole character.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(kept[end]) & 0xC0) == 0x80) --end;
    kept = graphemePrefix(kept.substr(0, end), graphemeCount(kept.substr(0, end)) - 1);
  }
  return kept;
}

std::optional<std::string> cleanText(const std::optional<std::string>& text, std::size_t graphemes,
                                     std::size_t bytes) {
  if (!text) return std::nullopt;
  std::string clean = trimmed(validUTF8(*text));
  if (clean.empty()) return std::nullopt;
  return cut(clean, graphemes, bytes);
}

// A bare "example.com/page" is an address a person would type; anything
// with a scheme keeps it.
std::string withScheme(const std::string& text) {
  const std::size_t colon = text.find(':');
  const std::size_t slash = text.find('/');
  const bool hasScheme =
      colon != std::string::npos && (slash == std::string::npos || colon < slash);
  if (hasScheme) return text;
  const std::string host = text.substr(0, std::min(slash, text.size()));
  if (host.find('.') == std::string::npos || text.find(' ') != std::string::npos) return text;
  return "https://" + text;
}

std::optional<LinkRefusal> refusalOf(const std::string& url) {
  if (url.size() > limits::kURLLength) return LinkRefusal::tooLong;
  const std::optional<ParsedURL> parsed = ParsedURL::parse(url);
  if (!parsed || !parsed->scheme || parsed->scheme->empty()) return LinkRefusal::notAnAddress;
  const std::string scheme = asciiLowercased(*parsed->scheme);
  if (scheme != "http" && scheme != "https") return LinkRefusal::unsupportedScheme;
  if (!parsed->hasHost()) return LinkRefusal::notAnAddress;
  try {
    canonicalURL(url);
  } catch (const StowletError&) {
    return LinkRefusal::notAnAddress;
  }
  // Whether the host is private is the address guard's to say; the rest of
  // what it checks (ports, for one) is for fetching, not for saving a link.
  const std::string host = asciiLowercased(*parsed->host);
  in6_addr numeric{};
  if (::inet_pton(AF_INET, host.c_str(), &numeric) == 1 ||
      ::inet_pton(AF_INET6, host.c_str(), &numeric) == 1) {
    return PublicURL::isPrivate(host) ? std::optional(LinkRefusal::privateAddress) : std::nullopt;
  }
  try {
    PublicURL::validate("https://" + host + "/", false);
  } catch (const StowletError&) {
    return LinkRefusal::privateAddress;
  }
  return std::nullopt;
}

}  // namespace

const char* toString(LinkRefusal refusal) {
  switch (refusal) {
    case LinkRefusal::notAnAddress:
      return "not an address";
    case LinkRefusal::privateAddress:
      return "private address";
    case LinkRefusal::unsupportedScheme:
      return "unsupported scheme";
    case LinkRefusal::tooLong:
      return "too long";
  }
  return "not an address";
}

std::string internetDateTime(double seconds) {
  const auto whole = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&whole, &parts);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(text, length);
}

std::variant<CapturePayload, LinkRefusal> linkCapture(const LinkDetails& details,
                                                      std::string requestID) {
  const std::string url = withScheme(std::string(asciiTrimmed(details.url)));
  if (url.empty()) return LinkRefusal::notAnAddress;
  if (const auto refusal = refusalOf(url)) return *refusal;

  CapturePayload payload(std::move(requestID), url, sourceKindForLink(url));
  if (payload.source == SourceKind::x) payload.postID = postID(url);
  if (payload.source != SourceKind::web) {
    payload.partial = true;
    payload.captureNote = std::string(kAddressOnlyPostNote);
  }
  payload.title = cleanText(details.title, limits::kTitleLength, kDescriptionBytes);
  payload.text = cleanText(details.description, limits::kTextLength, kDescriptionBytes);
  payload.notes = cleanText(details.notes, limits::kNotesLength, kDescriptionBytes);
  payload.collection = cleanText(details.collection, limits::kCollectionNameLength, 4 * 160);
  if (details.savedAt && *details.savedAt > 0) {
    // A new item keeps the date it was first saved; an item already in the
    // library keeps its own, as with any capture that merges.
    payload.capturedAt = internetDateTime(*details.savedAt);
  }
  std::vector<std::string> tags;
  for (const std::string& tag : details.tags) tags.push_back(validUTF8(tag));
  tags = normalizedTags(tags);
  if (!tags.empty()) payload.tags = std::move(tags);
  return std::variant<CapturePayload, LinkRefusal>(std::move(payload));
}

}  // namespace stowlet
