// A capture made from an address alone, as `stowlet add` and the bookmark
// imports queue it: the same payload the extension would send for the page,
// with the details a person or a bookmark file gave. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "capture/CapturePayload.h"

namespace stowlet {

// Why an address is not queued at all.
enum class LinkRefusal { notAnAddress, privateAddress, unsupportedScheme, tooLong };

// "not an address", "private address", "unsupported scheme", "too long".
const char* toString(LinkRefusal refusal);

// What is known of a link besides its address. Texts longer than a capture
// holds are cut to its limits; tags past an item's limits are dropped.
struct LinkDetails {
  std::string url;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<double> savedAt;  // seconds since 1970
  std::optional<std::string> collection;
  std::vector<std::string> tags;
  std::optional<std::string> notes;
};

// The note on a post saved by its address alone: only the browser reads the
// post itself.
inline constexpr std::string_view kAddressOnlyPostNote =
    "Saved from its address alone: the post's text and media come from the browser. Capture it "
    "with the extension to keep them.";

// The capture for `details` under `requestID`, or why there is none; its
// whole message is checked (CaptureIdentity's validate) when it is queued.
// Posts of
// the services the project knows become captures of their source kind,
// partial with kAddressOnlyPostNote.
std::variant<CapturePayload, LinkRefusal> linkCapture(const LinkDetails& details,
                                                      std::string requestID);

// RFC 3339 text of a time, to the second, in UTC.
std::string internetDateTime(double seconds);

}  // namespace stowlet
