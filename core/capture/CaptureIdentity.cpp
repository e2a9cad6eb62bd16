/*
 * Decides whether a capture is acceptable and derives the text key it is saved under. validate
 * goes from the message size through the basic fields and addresses to the media, throwing at the
 * first broken rule. The key functions don't repeat those checks: they rely on a post id being
 * present only for X captures and on media addresses having a canonical form, so a capture should
 * be validated before its key is taken. The remaining functions read a photo id or a service out
 * of an address and answer with nothing or "web" where they recognise none.
 */
#include "capture/CaptureIdentity.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "capture/CanonicalURL.h"
#include "capture/CaptureKinds.h"
#include "capture/CaptureLimits.h"
#include "capture/CapturePayload.h"
#include "capture/ParsedURL.h"
#include "capture/ServiceHosts.h"
#include "support/Graphemes.h"
#include "support/StowletError.h"

namespace stowlet {
namespace {

constexpr std::size_t kMaxMessageBytes = limits::kMessageBytes;
constexpr std::size_t kMaxRequestIDLength = limits::kRequestIDLength;
constexpr std::size_t kMaxURLLength = limits::kURLLength;
constexpr std::size_t kMaxTitleLength = limits::kTitleLength;
constexpr std::size_t kMaxTextLength = limits::kTextLength;
constexpr std::size_t kMaxMediaCount = limits::kMediaCount;
constexpr std::size_t kMaxThreadCount = limits::kThreadCount;

constexpr const char* kUnsupportedMessage = "Unsupported capture message.";

// Only ASCII letters, digits, "-" and "_": each such character is one byte,
// so the byte length is the character count.
bool isValidRequestID(std::string_view id) {
  if (id.empty() || id.size() > kMaxRequestIDLength) return false;
  for (char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// Text is measured in graphemes, so an "e" with a combining accent counts once, while media,
// thread and tags are limited by their number of entries. Absent fields pass.
bool exceedsSizeLimits(const CapturePayload& payload) {
  return exceedsGraphemes(payload.url, kMaxURLLength) ||
         (payload.title && exceedsGraphemes(*payload.title, kMaxTitleLength)) ||
         (payload.text && exceedsGraphemes(*payload.text, kMaxTextLength)) ||
         (payload.media && payload.media->size() > kMaxMediaCount) ||
         (payload.thread && payload.thread->size() > kMaxThreadCount) ||
         (payload.notes && exceedsGraphemes(*payload.notes, limits::kNotesLength)) ||
         (payload.tags && payload.tags->size() > limits::kTagsPerItem) ||
         (payload.tags &&
          std::any_of(payload.tags->begin(), payload.tags->end(), [](const std::string& tag) {
            return exceedsGraphemes(tag, limits::kTagLength);
          }));
}

}  // namespace

void validate(const CapturePayload& payload) {
  validate(payload, encodeJSON(payload));
}

void validate(const CapturePayload& payload, std::string_view encoded) {
  // Only the length of `encoded` is used and it isn't compared with the payload, so the caller
  // must pass this payload's own JSON. Coming first, the test bounds the work of the checks that
  // follow.
  if (encoded.size() > kMaxMessageBytes) {
    throw StowletError("Capture exceeds the supported message size.");
  }
  if (payload.version != 1) throw StowletError(kUnsupportedMessage);
  if (!isValidRequestID(payload.requestID)) throw StowletError(kUnsupportedMessage);
  if (payload.source == SourceKind::local) throw StowletError(kUnsupportedMessage);

  // Called for its exception alone; the canonical text is dropped.
  canonicalURL(payload.url);

  if (exceedsSizeLimits(payload)) throw StowletError("Capture exceeds the supported size.");

  if (payload.source == SourceKind::x) {
    const std::optional<std::string> fromURL = postID(payload.url);
    // captureKey trusts the payload's id without reading the address again, so both must exist and
    // agree: an address of post 123 needs the id "123".
    if (!payload.postID || !fromURL || *payload.postID != *fromURL) {
      throw StowletError("The X post ID does not match its source URL.");
    }
  } else if (payload.postID) {
    // captureKey looks at the id and not at the source, so a web page carrying one would get an
    // "x:" key.
    throw StowletError("A post ID is only valid for an X capture.");
  }

  if (payload.captureKind && *payload.captureKind != "image") {
    throw StowletError("Unsupported capture type.");
  }

  if (payload.media) {
    for (const CaptureMedia& media : *payload.media) {
      // The first medium's address can become the key of an image capture, so one that has no
      // canonical form is turned down here.
      canonicalURL(media.url);
      if (media.role == AssetRole::remote) throw StowletError("Unsupported capture media role.");
    }
  }

  if (payload.avatarURL) canonicalURL(*payload.avatarURL);
}

std::string captureKey(const CapturePayload& payload, const std::string& canonical) {
  // Tested before the post id, so two pictures saved from X post 123 get two keys instead of
  // sharing "x:123". An absent kind compares unequal, and an image capture without media falls
  // through to the keys below.
  if (payload.captureKind == "image" && payload.media && !payload.media->empty()) {
    return "image:" + canonicalURL(payload.media->front().url);
  }
  if (payload.postID) return "x:" + *payload.postID;
  return "url:" + canonical;
}

std::string dedupeKey(const CapturePayload& payload) {
  return captureKey(payload, canonicalURL(payload.url));
}

std::optional<std::string> xPhotoID(const std::optional<std::string>& address) {
  if (!address) return std::nullopt;
  const std::optional<ParsedURL> url = ParsedURL::parse(*address);
  if (!url || url->host != hosts::xImageHost) return std::nullopt;
  // Decoded before the path is taken apart, so an encoded slash (%2F) counts as a slash in the
  // last test.
  const std::string path = percentDecoded(url->path);
  constexpr std::string_view mediaPrefix = "/media/";
  if (!std::string_view(path).starts_with(mediaPrefix)) return std::nullopt;

  // The first non-empty piece between dots; the extension is not part of it.
  std::string_view rest = std::string_view(path).substr(mediaPrefix.size());
  std::string_view piece;
  // Skips empty pieces: "AbC.jpg" gives "AbC" at once, and ".AbC.jpg" gives an empty piece first
  // and then "AbC". With no dot left, the whole rest is the piece and the loop ends.
  while (piece.empty() && !rest.empty()) {
    const std::size_t dot = rest.find('.');
    piece = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  // A slash means a deeper path, such as "a/b.jpg" with the piece "a/b", which is no photo name.
  if (piece.empty() || piece.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(piece);
}

SourceKind sourceKindForLink(std::string_view address) {
  const std::optional<ParsedURL> url = ParsedURL::parse(address);
  if (!url || !url->hasHost()) return SourceKind::web;
  // X is recognised by a post address and not by host, so another X page, such as a profile,
  // passes the tests below and ends as web.
  if (postID(std::string(address))) return SourceKind::x;
  const std::string host = asciiLowercased(*url->host);
  if (hosts::isPinterestHost(host)) return SourceKind::pinterest;
  if (hosts::isDribbbleHost(host)) return SourceKind::dribbble;
  if (hosts::isInstagramHost(host)) return SourceKind::instagram;
  return SourceKind::web;
}

}  // namespace stowlet
