// Validation of captures and the identity (dedupe key) they are saved under.
// Pure functions, so they may run on any thread without the store's lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace stowlet {

struct CapturePayload;

// Throws StowletError with the sentence for the first rule the capture breaks.
void validate(const CapturePayload& payload);
// The same for a payload whose JSON form (encodeJSON) is at hand already.
void validate(const CapturePayload& payload, std::string_view encoded);

// The identity of a capture: "image:" and the canonical address of its first
// medium for an image capture, "x:" and the post id for an X post, else
// "url:" and `canonical` (the capture address's canonical form).
std::string captureKey(const CapturePayload& payload, const std::string& canonical);
// captureKey with the canonical form of the capture's own address.
std::string dedupeKey(const CapturePayload& payload);

// The photo identifier of an X image address (the first name piece under
// /media/); nullopt for anything else.
std::optional<std::string> xPhotoID(const std::optional<std::string>& address);

}  // namespace stowlet
