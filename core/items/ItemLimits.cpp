/*
 * Walks the texts, addresses, tags, thread posts, quoted post and attachments of one item and
 * throws at the first value over its limit, which ends the walk. The item is only read, so a
 * caller that catches the error still holds it unchanged.
 */
#include "items/ItemLimits.h"

#include <optional>
#include <string>

#include "capture/CaptureLimits.h"
#include "items/LibraryItem.h"
#include "support/Graphemes.h"
#include "support/StowletError.h"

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

}  // namespace stowlet
