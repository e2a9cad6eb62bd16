/*
 * Turns captures and their nested posts and media into JSON and back. Both decoding routes, a
 * nlohmann tree through from_json and raw text through decodeCapturePayload, wrap their input in
 * an adapter and run the same readFields lists. For encoding, the to_json functions build a tree
 * that encodeJSON dumps as text. Decoding checks types here, not lengths.
 */
#include "capture/CapturePayload.h"

#include <nlohmann/json.hpp>

#include "capture/JSONFields.h"
#include "capture/JSONSimd.h"

namespace stowlet {

namespace json_fields {

// Must stay in json_fields: read() finds it by argument-dependent lookup through ObjectReader,
// while CaptureMedia belongs to the outer namespace.
template <class Reader>
void readFields(Reader& reader, CaptureMedia& media) {
  reader.required("url", media.url);
  reader.required("kind", media.kind);
  reader.optional("role", media.role);
  reader.optional("filename", media.filename);
}

// A field added here needs its line in to_json too; a key written but not read would be dropped
// without an error.
template <class Reader>
void readFields(Reader& reader, CapturePayload& payload) {
  reader.required("version", payload.version);
  reader.required("requestID", payload.requestID);
  reader.required("url", payload.url);
  reader.required("source", payload.source);
  reader.optional("title", payload.title);
  reader.optional("captureKind", payload.captureKind);
  reader.optional("text", payload.text);
  reader.optional("capturedAt", payload.capturedAt);
  reader.optional("publishedAt", payload.publishedAt);
  reader.optional("postID", payload.postID);
  reader.optional("author", payload.author);
  reader.optional("handle", payload.handle);
  reader.optional("avatarURL", payload.avatarURL);
  reader.optional("quotedPost", payload.quotedPost);
  reader.optional("thread", payload.thread);
  reader.optional("threadID", payload.threadID);
  // Errors name the element: an unknown kind in the second entry is reported for "media[1].kind".
  reader.optional("media", payload.media);
  reader.optional("partial", payload.partial);
  reader.optional("captureNote", payload.captureNote);
  reader.optional("collection", payload.collection);
  reader.optional("reorder", payload.reorder);
  reader.optional("tags", payload.tags);
  reader.optional("notes", payload.notes);
  reader.optional("snapshotUpload", payload.snapshotUpload);
}

}  // namespace json_fields

void to_json(nlohmann::json& json, const PostContext& post) {
  using json_fields::putOptional;
  // Makes a post without fields {} instead of null, which would fail decoding inside a thread and
  // read as absent for quotedPost.
  json = nlohmann::json::object();
  putOptional(json, "postID", post.postID);
  putOptional(json, "author", post.author);
  putOptional(json, "handle", post.handle);
  putOptional(json, "avatarURL", post.avatarURL);
  putOptional(json, "avatarPath", post.avatarPath);
  putOptional(json, "text", post.text);
  putOptional(json, "publishedAt", post.publishedAt);
  putOptional(json, "url", post.url);
}

void from_json(const nlohmann::json& json, PostContext& post) {
  // The record is built whole before the assignment, so a throw leaves post as it was.
  post = json_fields::decodeRecord<PostContext>(json_fields::NlohmannValue(json));
}

void to_json(nlohmann::json& json, const CaptureMedia& media) {
  json = nlohmann::json::object();
  json["url"] = media.url;
  json["kind"] = toString(media.kind);
  // Written as text because readEnum accepts only strings; putOptional would assign the enum
  // itself.
  if (media.role) json["role"] = toString(*media.role);
  json_fields::putOptional(json, "filename", media.filename);
}

void from_json(const nlohmann::json& json, CaptureMedia& media) {
  media = json_fields::decodeRecord<CaptureMedia>(json_fields::NlohmannValue(json));
}

void to_json(nlohmann::json& json, const CapturePayload& payload) {
  using json_fields::putOptional;
  json = nlohmann::json::object();
  json["version"] = payload.version;
  json["requestID"] = payload.requestID;
  json["url"] = payload.url;
  json["source"] = toString(payload.source);
  putOptional(json, "title", payload.title);
  putOptional(json, "captureKind", payload.captureKind);
  putOptional(json, "text", payload.text);
  putOptional(json, "capturedAt", payload.capturedAt);
  putOptional(json, "publishedAt", payload.publishedAt);
  putOptional(json, "postID", payload.postID);
  putOptional(json, "author", payload.author);
  putOptional(json, "handle", payload.handle);
  putOptional(json, "avatarURL", payload.avatarURL);
  putOptional(json, "quotedPost", payload.quotedPost);
  // An empty list counts as present: it is written as [] and reads back as an empty list.
  putOptional(json, "thread", payload.thread);
  putOptional(json, "threadID", payload.threadID);
  putOptional(json, "media", payload.media);
  putOptional(json, "partial", payload.partial);
  putOptional(json, "captureNote", payload.captureNote);
  putOptional(json, "collection", payload.collection);
  putOptional(json, "reorder", payload.reorder);
  putOptional(json, "tags", payload.tags);
  putOptional(json, "notes", payload.notes);
  putOptional(json, "snapshotUpload", payload.snapshotUpload);
}

void from_json(const nlohmann::json& json, CapturePayload& payload) {
  payload = json_fields::decodeRecord<CapturePayload>(json_fields::NlohmannValue(json));
}

// Needs no requireFinite check first, since the record holds no floating-point field.
std::string encodeJSON(const CapturePayload& payload) {
  nlohmann::json tree;
  to_json(tree, payload);
  return json_fields::dump(tree);
}

// Strings are copied out of the thread's reused parser, so the result depends neither on json nor
// on later calls.
CapturePayload decodeCapturePayload(std::string_view json) {
  return json_fields::decodeText<CapturePayload>(json);
}

}  // namespace stowlet
