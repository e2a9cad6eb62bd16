/*
 * Numbers each capture by adding the process id times 100,000 and a running count to the base,
 * then puts that number in its address, post id and text.
 */
#include "support/FreshPost.h"

#include <unistd.h>

#include "support/Uuid.h"

namespace stowlet::bench {

CapturePayload freshXPost(std::uint64_t idBase, const std::string& text) {
  static std::uint64_t next = 0;
  // Process 1234 adds 123,400,000 first, then 123,400,001.
  const std::string id =
      std::to_string(idBase + static_cast<std::uint64_t>(::getpid()) * 100'000ull + next++);
  CapturePayload payload(makeUUID(), "https://x.com/someone/status/" + id, SourceKind::x);
  payload.postID = id;
  payload.title = "Someone on X";
  payload.text = text + id;
  payload.capturedAt = "2026-12-01T09:30:00.250Z";
  payload.author = "Someone";
  payload.handle = "someone";
  return payload;
}

}  // namespace stowlet::bench
