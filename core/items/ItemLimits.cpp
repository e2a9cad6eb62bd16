#include "items/ItemLimits.h"

#include <optional>
#include <string>

#include "capture/CanonicalURL.h"
#include "capture/CaptureLimits.h"
#include "items/LibraryItem.h"
#include "support/Graphemes.h"
#include "support/StowletError.h"
#include "support/Uuid.h"

namespace stowlet {
namespace {

[[noreturn]] void beyond(const std::string& field) {
  throw StowletError("The item's " + field + " is larger than a capture or an edit allows.");
}

void limitText(const std::string& text, std::size_t limit, const char* field) {
  if (exceedsGraphemes(text, limit)) beyond(field);
}

// An absent text passes; only a present one is measured, by the overload above.
void limitText(const std::optional<std::string>& text, std::size_t limit, const char* field) {
  if (text) limitText(*text, limit, field);
}

void limitPost(const PostContext& post, const char* field) {
  limitText(post.text, limits::kTextLength, field);
  limitText(post.url, limits::kURLLength, field);
  limitText(post.avatarURL, limits::kURLLength, field);
}

// 1 January 3000, 00:00 UTC: later than any clock this library runs under
// will show for a long while, and far inside what a date can be made of.
constexpr double kLatestTime = 32'503'680'000;

bool isTime(double seconds) {
  return seconds >= 0 && seconds <= kLatestTime;
}

// The address rule of captures: a complete http or https address.
bool isWebAddress(const std::string& address) {
  try {
    canonicalURL(address);
    return true;
  } catch (const StowletError&) {
    return false;
  }
}

}  // namespace

void requireWithinLimits(const LibraryItem& item) {
  // Titles come from captures and page titles (4,000) or from edits (2,000).
  limitText(item.title, limits::kTitleLength, "title");
  limitText(item.text, limits::kTextLength, "text");
  limitText(item.notes, limits::kNotesLength, "notes");
  limitText(item.sourceURL, limits::kURLLength, "source address");
  limitText(item.avatarURL, limits::kURLLength, "avatar address");
  // The count is tested before the tags themselves are measured, so a huge list is refused without
  // reading one of them. A list of exactly kTagsPerItem tags still passes.
  if (item.tags.size() > limits::kTagsPerItem) beyond("tag list");
  for (const std::string& tag : item.tags) limitText(tag, limits::kTagLength, "tag");
  // No count for thread posts or attachments: repeated captures of one post
  // add to both.
  for (const PostContext& post : item.thread) limitPost(post, "thread");
  if (item.quotedPost) limitPost(*item.quotedPost, "quoted post");
  for (const Attachment& attachment : item.attachments) {
    limitText(attachment.remoteURL, limits::kURLLength, "attachment address");
  }
}

std::optional<FieldFault> foreignField(const LibraryItem& item) {
  constexpr const char* kNotATime = "is not a time between 1970 and the year 3000.";
  constexpr const char* kNotAnAddress = "is not a complete http or https address.";
  if (!isTime(item.capturedAt)) return FieldFault{"capturedAt", kNotATime};
  if (item.trashedAt && !isTime(*item.trashedAt)) return FieldFault{"trashedAt", kNotATime};
  if (item.boardHiddenAt && !isTime(*item.boardHiddenAt)) {
    return FieldFault{"boardHiddenAt", kNotATime};
  }
  if (item.sourceURL && !isWebAddress(*item.sourceURL)) {
    return FieldFault{"sourceURL", kNotAnAddress};
  }
  if (item.avatarURL && !isWebAddress(*item.avatarURL)) {
    return FieldFault{"avatarURL", kNotAnAddress};
  }
  for (std::size_t i = 0; i < item.attachments.size(); ++i) {
    const Attachment& attachment = item.attachments[i];
    const std::string key = "attachments[" + std::to_string(i) + "].";
    if (!isUUIDText(attachment.id)) return FieldFault{key + "id", "is not an upper-case UUID."};
    if (attachment.byteCount < 0) return FieldFault{key + "byteCount", "is below zero."};
  }
  return std::nullopt;
}

}  // namespace stowlet
