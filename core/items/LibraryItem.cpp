/*
 * Turns items, attachments and collections into JSON records and back, and derives an item's
 * search text and label from its fields. Encoding goes through to_json, which for items and
 * attachments refuses numbers that are not finite before it builds the object. Decoding relies on
 * the readFields templates, which state for each type the keys a record must or may have. A new
 * field therefore needs a line in both places, or it is lost on the way through a record.
 */
#include "items/LibraryItem.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "capture/JSONFields.h"
#include "capture/JSONSimd.h"
#include "capture/ParsedURL.h"
#include "support/Clock.h"
#include "support/Uuid.h"

namespace stowlet {

namespace json_fields {

// Written against the reader's interface only, so the list does not depend on the JSON parser
// behind it. A key that to_json leaves out when the value is absent has to be optional here, or
// records written by this code would no longer decode.
template <class Reader>
void readFields(Reader& reader, Attachment& attachment) {
  reader.required("id", attachment.id);
  reader.required("kind", attachment.kind);
  reader.required("role", attachment.role);
  reader.required("filename", attachment.filename);
  reader.optional("path", attachment.path);
  reader.optional("thumbnailPath", attachment.thumbnailPath);
  reader.optional("remoteURL", attachment.remoteURL);
  reader.required("width", attachment.width);
  reader.required("height", attachment.height);
  reader.optional("duration", attachment.duration);
  reader.required("byteCount", attachment.byteCount);
  reader.optional("error", attachment.error);
}

template <class Reader>
void readFields(Reader& reader, LibraryCollection& collection) {
  reader.required("id", collection.id);
  reader.required("name", collection.name);
  reader.required("count", collection.count);
}

// The lists are required although they are often empty: to_json writes an empty list as [], so a
// missing key means a damaged record, not an item without tags or attachments.
template <class Reader>
void readFields(Reader& reader, LibraryItem& item) {
  reader.required("id", item.id);
  reader.required("dedupeKey", item.dedupeKey);
  reader.required("source", item.source);
  reader.optional("sourceURL", item.sourceURL);
  reader.required("title", item.title);
  reader.required("text", item.text);
  reader.required("capturedAt", item.capturedAt);
  reader.optional("publishedAt", item.publishedAt);
  reader.optional("author", item.author);
  reader.optional("handle", item.handle);
  reader.optional("avatarURL", item.avatarURL);
  reader.optional("avatarPath", item.avatarPath);
  reader.optional("postID", item.postID);
  reader.optional("quotedPost", item.quotedPost);
  reader.required("thread", item.thread);
  reader.optional("threadID", item.threadID);
  reader.required("attachments", item.attachments);
  reader.required("isPartial", item.isPartial);
  reader.optional("captureNote", item.captureNote);
  reader.required("isFavourite", item.isFavourite);
  reader.optional("trashedAt", item.trashedAt);
  reader.optional("boardHiddenAt", item.boardHiddenAt);
  reader.required("tags", item.tags);
  reader.required("notes", item.notes);
  reader.required("collectionIDs", item.collectionIDs);
}

}  // namespace json_fields

// ---- Attachment

Attachment::Attachment(MediaKind kind, AssetRole role, std::string filename,
                       std::optional<std::string> path, std::optional<std::string> remoteURL)
    : id(makeUUID()),
      kind(kind),
      role(role),
      filename(std::move(filename)),
      path(std::move(path)),
      remoteURL(std::move(remoteURL)) {}

// Width over height: 1600 by 900 gives about 1.78. The fixed 1.4 is used as long as either side is
// zero or negative, which also keeps a zero height out of the division.
double Attachment::aspectRatio() const {
  if (width > 0 && height > 0) return width / height;
  return 1.4;
}

// Only images qualify. A preview counts by its role alone; an image in another role counts when
// its remote address contains the marker below, so without a remoteURL the answer for it is false.
bool Attachment::isVideoPosterStill() const {
  return kind == MediaKind::image &&
         (role == AssetRole::preview ||
          (remoteURL && remoteURL->find("_video_thumb/") != std::string::npos));
}

namespace {

// The prefix places the field within its item: a bad width in the second attachment is named
// attachments[1].width.
void requireFiniteNumbers(const Attachment& attachment, const std::string& prefix) {
  json_fields::requireFinite(attachment.width, prefix + "width");
  json_fields::requireFinite(attachment.height, prefix + "height");
  if (attachment.duration) json_fields::requireFinite(*attachment.duration, prefix + "duration");
}

// JSON has no notation for NaN or infinity, and nlohmann writes such a double as null. A bad time
// or size has to stop here, before it can end up in a stored record.
void requireFiniteNumbers(const LibraryItem& item) {
  json_fields::requireFinite(item.capturedAt, "capturedAt");
  if (item.trashedAt) json_fields::requireFinite(*item.trashedAt, "trashedAt");
  if (item.boardHiddenAt) json_fields::requireFinite(*item.boardHiddenAt, "boardHiddenAt");
  for (std::size_t i = 0; i < item.attachments.size(); ++i) {
    requireFiniteNumbers(item.attachments[i], "attachments[" + std::to_string(i) + "].");
  }
}

}  // namespace

void to_json(nlohmann::json& json, const Attachment& attachment) {
  using json_fields::number;
  using json_fields::putOptional;
  // An attachment encoded on its own has no position to name, hence the empty prefix. Within an
  // item these numbers have already passed the item's check, which names the index.
  requireFiniteNumbers(attachment, "");
  json = nlohmann::json::object();
  json["id"] = attachment.id;
  json["kind"] = toString(attachment.kind);
  json["role"] = toString(attachment.role);
  json["filename"] = attachment.filename;
  putOptional(json, "path", attachment.path);
  putOptional(json, "thumbnailPath", attachment.thumbnailPath);
  putOptional(json, "remoteURL", attachment.remoteURL);
  json["width"] = number(attachment.width);
  json["height"] = number(attachment.height);
  if (attachment.duration) json["duration"] = number(*attachment.duration);
  json["byteCount"] = attachment.byteCount;
  putOptional(json, "error", attachment.error);
}

// The record is decoded completely before it is assigned, so a throw leaves the target as it was.
// The other from_json functions work the same way.
void from_json(const nlohmann::json& json, Attachment& attachment) {
  attachment = json_fields::decodeRecord<Attachment>(json_fields::NlohmannValue(json));
}

// ---- LibraryCollection

void to_json(nlohmann::json& json, const LibraryCollection& collection) {
  // Each inner pair starts with a string, which is what makes nlohmann build an object from this
  // list and not an array of arrays.
  json =
      nlohmann::json{{"id", collection.id}, {"name", collection.name}, {"count", collection.count}};
}

void from_json(const nlohmann::json& json, LibraryCollection& collection) {
  collection = json_fields::decodeRecord<LibraryCollection>(json_fields::NlohmannValue(json));
}

// ---- LibraryItem

LibraryItem::LibraryItem(std::string dedupeKey, SourceKind source, std::string title)
    : id(makeUUID()),
      dedupeKey(std::move(dedupeKey)),
      source(source),
      title(std::move(title)),
      capturedAt(now()) {}

// The fixed fields always take seven lines, an absent one leaving an empty line; tags and thread
// posts add lines only where they exist. A title Cat with the text Nap and nothing else gives
// those two lines and five empty ones, with six newlines in all. There is thus always a last
// newline to take off.
std::string LibraryItem::searchText() const {
  std::string result;
  const auto line = [&result](std::string_view text) {
    result.append(text);
    result.push_back('\n');
  };
  line(title);
  line(text);
  // value_or returns a temporary string that lives until the call ends. The lambda has copied the
  // text by then, so its view does not outlive the string.
  line(author.value_or(""));
  line(handle.value_or(""));
  line(notes);
  line(sourceURL.value_or(""));
  // The quoted text is viewed in place, not copied. A missing quoted post and one without text
  // both leave an empty line.
  line(quotedPost && quotedPost->text ? std::string_view(*quotedPost->text) : std::string_view());
  for (const std::string& tag : tags) line(tag);
  for (const PostContext& post : thread) {
    if (post.text) line(*post.text);
  }
  result.pop_back();  // separators go between lines, not after the last
  return result;
}

std::string LibraryItem::sourceLabel() const {
  switch (source) {
    case SourceKind::x:
      return handle ? "@" + *handle : std::string("X post");
    case SourceKind::pinterest:
      return "Pinterest";
    case SourceKind::dribbble:
      return "Dribbble";
    case SourceKind::instagram:
      return "Instagram";
    case SourceKind::web:
      // An item without an address, or with one that does not parse or has no host, gets the
      // general label below.
      if (sourceURL) {
        if (const std::optional<ParsedURL> url = ParsedURL::parse(*sourceURL);
            url && url->hasHost()) {
          return std::string(*url->host);
        }
      }
      return "Web link";
    case SourceKind::local:
      return attachments.empty() ? std::string("Local file") : attachments.front().filename;
  }
  // Reached only by a value outside the enum, as each case above returns.
  return "Web link";
}

void to_json(nlohmann::json& json, const LibraryItem& item) {
  using json_fields::number;
  using json_fields::putOptional;
  // Comes before json is touched, so an item refused for a bad number leaves the caller's value
  // unchanged.
  requireFiniteNumbers(item);
  json = nlohmann::json::object();
  json["id"] = item.id;
  json["dedupeKey"] = item.dedupeKey;
  json["source"] = toString(item.source);
  putOptional(json, "sourceURL", item.sourceURL);
  json["title"] = item.title;
  json["text"] = item.text;
  json["capturedAt"] = number(item.capturedAt);
  putOptional(json, "publishedAt", item.publishedAt);
  putOptional(json, "author", item.author);
  putOptional(json, "handle", item.handle);
  putOptional(json, "avatarURL", item.avatarURL);
  putOptional(json, "avatarPath", item.avatarPath);
  putOptional(json, "postID", item.postID);
  putOptional(json, "quotedPost", item.quotedPost);
  json["thread"] = item.thread;
  putOptional(json, "threadID", item.threadID);
  json["attachments"] = item.attachments;
  json["isPartial"] = item.isPartial;
  putOptional(json, "captureNote", item.captureNote);
  json["isFavourite"] = item.isFavourite;
  // These two times pass through number as capturedAt does, so they do not use putOptional, but an
  // unset one still gets no key.
  if (item.trashedAt) json["trashedAt"] = number(*item.trashedAt);
  if (item.boardHiddenAt) json["boardHiddenAt"] = number(*item.boardHiddenAt);
  json["tags"] = item.tags;
  json["notes"] = item.notes;
  json["collectionIDs"] = item.collectionIDs;
}

void from_json(const nlohmann::json& json, LibraryItem& item) {
  item = json_fields::decodeRecord<LibraryItem>(json_fields::NlohmannValue(json));
}

// Converting to nlohmann::json runs to_json, and with it the number check, before any text is
// produced.
std::string encodeJSON(const LibraryItem& item) {
  return json_fields::dump(nlohmann::json(item));
}

// Does not pass through from_json, so a rule added only there would not hold for items decoded
// here. Rules for both belong in readFields.
LibraryItem decodeItem(std::string_view json) {
  return json_fields::decodeText<LibraryItem>(json);
}

}  // namespace stowlet
