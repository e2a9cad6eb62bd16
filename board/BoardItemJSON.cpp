/*
 * Builds the JSON objects the page reads from library items and collections, without changing
 * either. cardJSON makes the short form; detailJSON starts from that same object, replaces the cut
 * text with the whole and adds the rest, so a field added to the card also appears in the detail.
 * Optional values are left out when absent instead of being sent as null, so a reader has to test
 * for the key.
 */
#include "board/BoardItemJSON.h"

#include "board/ServedFileType.h"
#include "library/ListingVocabulary.h"
#include "presentation/PostTextPreview.h"
#include "support/Graphemes.h"

namespace stowlet {
namespace {

// The attachment a card pictures: the first with a thumbnail.
const Attachment* pictured(const LibraryItem& item) {
  for (const Attachment& attachment : item.attachments) {
    if (attachment.thumbnailPath) return &attachment;
  }
  return nullptr;
}

void putOptional(nlohmann::json& json, const char* key, const std::optional<std::string>& value) {
  if (value) json[key] = *value;
}

// Starts as an empty object because a default JSON value is null: a post with no known field comes
// out as {}.
nlohmann::json postJSON(const PostContext& post) {
  nlohmann::json json = nlohmann::json::object();
  putOptional(json, "author", post.author);
  putOptional(json, "handle", post.handle);
  putOptional(json, "url", post.url);
  putOptional(json, "publishedAt", post.publishedAt);
  if (post.text) json["text"] = PostTextPreview::displayText(*post.text);
  return json;
}

}  // namespace

// The ids are inserted as they are, without percent-encoding, so they must consist of characters
// that can stand in a URL path.
std::string attachmentAddress(const std::string& itemID, const std::string& attachmentID,
                              const char* which) {
  return "/api/items/" + itemID + "/attachments/" + attachmentID + "/" + which;
}

std::string avatarAddress(const std::string& itemID) {
  return "/api/items/" + itemID + "/avatar";
}

nlohmann::json cardJSON(const LibraryItem& item) {
  nlohmann::json card = {
      {"id", item.id},
      {"kind", nameOf(itemKind(item))},
      {"source", toString(item.source)},
      {"sourceLabel", item.sourceLabel()},
      {"title", item.title},
      {"capturedAt", item.capturedAt},
      {"favourite", item.isFavourite},
      {"trashed", item.trashedAt.has_value()},
      {"onBoard", item.isOnBoard()},
      {"partial", item.isPartial},
      {"tags", item.tags},
      {"collections", item.collectionIDs},
      {"attachmentCount", item.attachments.size()},
  };
  // The text is converted before it is measured, so the limit applies to what the reader sees.
  // Cutting by graphemes keeps an emoji or accented letter whole. The ellipsis comes on top, so a
  // cut text is kCardTextLength characters plus one.
  const std::string display = PostTextPreview::displayText(item.text);
  if (exceedsGraphemes(display, kCardTextLength)) {
    card["text"] = graphemePrefix(display, kCardTextLength) + "…";
  } else {
    card["text"] = display;
  }
  putOptional(card, "author", item.author);
  putOptional(card, "handle", item.handle);
  putOptional(card, "publishedAt", item.publishedAt);
  if (item.sourceURL) card["sourceURL"] = *item.sourceURL;
  if (item.avatarPath) card["avatar"] = avatarAddress(item.id);
  if (const Attachment* picture = pictured(item)) {
    // The sizes come from the attachment's record, not from the thumbnail file.
    card["thumbnail"] = {
        {"url", attachmentAddress(item.id, picture->id, "thumbnail")},
        {"width", picture->width},
        {"height", picture->height},
        {"aspect", picture->aspectRatio()},
    };
    // Taken from the pictured attachment, so a video that has no thumbnail gives the card no
    // duration.
    if (picture->duration) card["duration"] = *picture->duration;
  }
  // The error is that of the primary attachment, which need not be the pictured one: a card can
  // show a later attachment's thumbnail together with the first one's error. primary() may return
  // null, hence the test before it is used.
  if (const Attachment* first = item.primary(); first && first->error) {
    card["error"] = *first->error;
  }
  return card;
}

nlohmann::json detailJSON(const LibraryItem& item,
                          const std::vector<LibraryCollection>& collections) {
  nlohmann::json detail = cardJSON(item);
  detail["text"] = PostTextPreview::displayText(item.text);
  detail["notes"] = item.notes;
  putOptional(detail, "captureNote", item.captureNote);
  if (item.trashedAt) detail["trashedAt"] = *item.trashedAt;
  if (item.boardHiddenAt) detail["boardHiddenAt"] = *item.boardHiddenAt;
  if (item.quotedPost) detail["quoted"] = postJSON(*item.quotedPost);
  // Made an array explicitly, so that an item without a thread gives [] and not null. The
  // attachments and collection names below start the same way.
  nlohmann::json thread = nlohmann::json::array();
  for (const PostContext& post : item.thread) thread.push_back(postJSON(post));
  detail["thread"] = std::move(thread);

  nlohmann::json attachments = nlohmann::json::array();
  for (const Attachment& attachment : item.attachments) {
    nlohmann::json entry = {
        {"id", attachment.id},
        {"kind", toString(attachment.kind)},
        {"role", toString(attachment.role)},
        {"filename", attachment.filename},
        {"width", attachment.width},
        {"height", attachment.height},
        {"byteCount", attachment.byteCount},
    };
    if (attachment.duration) entry["duration"] = *attachment.duration;
    putOptional(entry, "error", attachment.error);
    putOptional(entry, "remoteURL", attachment.remoteURL);
    // An attachment without a stored file gets no original address, content type or viewable flag,
    // but its entry remains, so its error and remote address can still be shown.
    if (attachment.path) {
      const ServedFileType type = ServedFileType::of(*attachment.path);
      entry["original"] = attachmentAddress(item.id, attachment.id, "original");
      entry["contentType"] = type.contentType;
      // Pages and drawings that could run script are only ever downloaded.
      entry["viewable"] = type.inlineViewable && !type.active;
    }
    if (attachment.thumbnailPath) {
      entry["thumbnail"] = attachmentAddress(item.id, attachment.id, "thumbnail");
    }
    attachments.push_back(std::move(entry));
  }
  detail["attachments"] = std::move(attachments);

  nlohmann::json memberOf = nlohmann::json::array();
  // The outer loop follows the item's own ids, so the names keep that order. An id with no match
  // in the given collections is left out here, though the card's "collections" field still lists
  // it.
  for (const std::string& id : item.collectionIDs) {
    for (const LibraryCollection& collection : collections) {
      if (collection.id == id) memberOf.push_back({{"id", id}, {"name", collection.name}});
    }
  }
  detail["collectionNames"] = std::move(memberOf);
  return detail;
}

nlohmann::json collectionJSON(const LibraryCollection& collection) {
  return {{"id", collection.id}, {"name", collection.name}, {"count", collection.count}};
}

}  // namespace stowlet
