/*
 * Checks the JSON form of CapturePayload in both directions. encodeJSON writes it, and two
 * separate decoders read it, one from text and one from a parsed tree. Most cases run through
 * both, because the two must agree on the resulting payload and on the wording of each error. The
 * cases start either from a minimal object with the required keys or from a payload with many
 * optional fields set.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "support/JSONChecks.h"

#include <functional>
#include <set>
#include <string>

#include "capture/CapturePayload.h"

using namespace stowlet;
using nlohmann::json;

using stowlet::test::decodingFailure;
using stowlet::test::keysOf;

namespace {

// Holds just the four required keys. withKey builds variants from it, so a case differs from a
// valid payload in one place only.
const char* const kMinimal =
    R"({"version":1,"requestID":"r-1","url":"https://example.com/a","source":"web"})";

CapturePayload fullPayload() {
  CapturePayload payload("req_9", "https://x.com/a/status/77", SourceKind::x);
  payload.title = "Title \"quoted\" / slashed";
  payload.captureKind = "image";
  // The bytes are written as escapes so that the encoding of the source file does not matter. A
  // hex escape takes in all hex digits that follow, so the space after \x80 is needed: a "c"
  // directly behind it would become part of the number.
  payload.text = "Line one\nline two \xF0\x9F\x98\x80 caf\xC3\xA9";
  payload.capturedAt = "2024-05-01T09:30:00.250Z";
  payload.publishedAt = "May 1";
  payload.postID = "77";
  payload.author = "Someone";
  payload.handle = "someone";
  payload.avatarURL = "https://pbs.twimg.com/profile_images/1/a.jpg";
  PostContext quoted;
  quoted.postID = "76";
  quoted.text = "quoted text";
  quoted.url = "https://x.com/b/status/76";
  payload.quotedPost = quoted;
  PostContext reply;
  reply.author = "Other";
  reply.avatarPath = "previews/a.jpg";
  reply.publishedAt = "later";
  reply.handle = "other";
  reply.avatarURL = "https://pbs.twimg.com/a.jpg";
  // The second entry has no fields set and must still survive as an element of its own.
  payload.thread = std::vector<PostContext>{reply, PostContext()};
  payload.threadID = "t-1";
  CaptureMedia photo("https://pbs.twimg.com/media/A.jpg", MediaKind::image, AssetRole::original);
  photo.filename = "A.jpg";
  // The entries differ on purpose: one with role and filename, one with neither, and one with only
  // a role.
  payload.media = std::vector<CaptureMedia>{
      photo, CaptureMedia("https://video.twimg.com/v.mp4", MediaKind::video),
      CaptureMedia("https://example.com/p.gif", MediaKind::gif, AssetRole::preview)};
  // Set to false rather than left out, so the round trip fails if false and absent are confused.
  payload.partial = false;
  payload.captureNote = "Only part of the thread was read.";
  payload.collection = "Reading";
  payload.reorder = true;
  return payload;
}

// Both decoders: simdjson from text, and nlohmann from a parsed tree.
using Decoder = std::function<CapturePayload(const std::string&)>;
const struct {
  const char* name;
  Decoder decode;
} kDecoders[] = {
    {"text", [](const std::string& text) { return decodeCapturePayload(text); }},
    {"tree", [](const std::string& text) { return json::parse(text).get<CapturePayload>(); }},
};

// The value is JSON text and not plain text: a string needs its own quotes, so "5" sets the number
// five and "\"5\"" would set text. An existing key is replaced and a new one is added.
std::string withKey(const std::string& key, const std::string& value) {
  json object = json::parse(kMinimal);
  object[key] = json::parse(value);
  return object.dump();
}

}  // namespace

TEST(CapturePayloadTest, MinimalPayloadDecodesWithEveryOptionalAbsentAndEncodesBackToFourKeys) {
  for (const auto& decoder : kDecoders) {
    SCOPED_TRACE(decoder.name);
    const CapturePayload payload = decoder.decode(kMinimal);
    EXPECT_EQ(payload, CapturePayload("r-1", "https://example.com/a", SourceKind::web));
    const std::string encoded = encodeJSON(payload);
    EXPECT_EQ(keysOf(json::parse(encoded)),
              (std::set<std::string>{"version", "requestID", "url", "source"}));
    // Compared as trees, since the order of keys in the text carries no meaning.
    EXPECT_EQ(json::parse(encoded), json::parse(kMinimal));
  }
}

TEST(CapturePayloadTest, FullPayloadSurvivesARoundTrip) {
  const CapturePayload payload = fullPayload();
  const std::string encoded = encodeJSON(payload);
  for (const auto& decoder : kDecoders) {
    SCOPED_TRACE(decoder.name);
    EXPECT_EQ(decoder.decode(encoded), payload);
  }
  // Compact, no null anywhere, and absent fields of nested records left out.
  EXPECT_EQ(encoded, json::parse(encoded).dump());
  EXPECT_EQ(encoded.find("null"), std::string::npos);
  const json tree = json::parse(encoded);
  // An empty record becomes {} and not null, which the decoders would report as a missing element.
  EXPECT_EQ(tree["thread"][1], json::object());
  EXPECT_EQ(keysOf(tree["media"][1]), (std::set<std::string>{"url", "kind"}));
  EXPECT_EQ(tree["media"][2]["role"], "preview");
  EXPECT_EQ(tree["source"], "x");
  EXPECT_EQ(tree["partial"], false);
}

TEST(CapturePayloadTest, NullsAreAbsentAndUnknownKeysAreIgnored) {
  for (const auto& decoder : kDecoders) {
    SCOPED_TRACE(decoder.name);
    // "Title" differs from "title" only in case and counts as an unknown key, so the title stays
    // absent. The nested object under "extra" has to be skipped whole.
    const std::string text =
        R"({"version":1,"requestID":"r","url":"u","source":"x","title":null,"media":null,)"
        R"("quotedPost":null,"partial":null,"extra":{"deep":[1,2]},"Title":"other case",)"
        R"("thread":[{"text":null,"unknown":1}]})";
    const CapturePayload payload = decoder.decode(text);
    EXPECT_FALSE(payload.title);
    EXPECT_FALSE(payload.media);
    EXPECT_FALSE(payload.quotedPost);
    EXPECT_FALSE(payload.partial);
    ASSERT_TRUE(payload.thread);
    ASSERT_EQ(payload.thread->size(), 1u);
    // A null field and an unknown one leave the thread element equal to a default record, but the
    // element itself is not dropped.
    EXPECT_EQ(payload.thread->front(), PostContext());
    EXPECT_EQ(payload.source, SourceKind::x);

    // A media element without role has the role absent; version 2 decodes
    // (validation refuses it later).
    const CapturePayload other =
        decoder.decode(withKey("media", R"([{"url":"https://a/b.jpg","kind":"gif"}])"));
    ASSERT_TRUE(other.media);
    EXPECT_EQ(other.media->front().kind, MediaKind::gif);
    EXPECT_FALSE(other.media->front().role);
    EXPECT_EQ(decoder.decode(withKey("version", "2")).version, 2);
  }
}

TEST(CapturePayloadTest, DecodingFailuresNameTheKey) {
  // Errors give the full path to the value, with list positions counted from zero, as in
  // media[1].kind. Null in a required place is reported as missing, not as a wrong type. The first
  // problem wins: the empty object in second place yields media[1].url, although its kind is
  // missing too and the third entry is also incomplete. An array at the top has no key to name and
  // gets a sentence of its own.
  const struct {
    std::string name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"missing version", R"({"requestID":"r","url":"u","source":"web"})",
       R"(The value for key "version" is missing.)"},
      {"null url", R"({"version":1,"requestID":"r","url":null,"source":"web"})",
       R"(The value for key "url" is missing.)"},
      {"missing source", R"({"version":1,"requestID":"r","url":"u"})",
       R"(The value for key "source" is missing.)"},
      {"version as text", withKey("version", R"("1")"),
       R"(The value for key "version" is not a whole number.)"},
      {"version with a fraction", withKey("version", "1.5"),
       R"(The value for key "version" is not a whole number.)"},
      {"version out of range", withKey("version", "1e30"),
       R"(The value for key "version" is not a whole number.)"},
      {"request id as a number", withKey("requestID", "5"),
       R"(The value for key "requestID" is not text.)"},
      {"capitalised source", withKey("source", R"("X")"),
       R"(The value for key "source" is not one of: local, x, pinterest, dribbble, instagram, web.)"},
      {"unknown source", withKey("source", R"("tumblr")"),
       R"(The value for key "source" is not one of: local, x, pinterest, dribbble, instagram, web.)"},
      {"title as a number", withKey("title", "5"), R"(The value for key "title" is not text.)"},
      {"partial as text", withKey("partial", R"("true")"),
       R"(The value for key "partial" is not true or false.)"},
      {"reorder as a number", withKey("reorder", "1"),
       R"(The value for key "reorder" is not true or false.)"},
      {"media not a list", withKey("media", R"({"url":"u","kind":"image"})"),
       R"(The value for key "media" is not a list.)"},
      {"media kind not listed",
       withKey("media", R"([{"url":"u","kind":"image"},{"url":"u","kind":"photo"}])"),
       R"(The value for key "media[1].kind" is not one of: image, video, gif, file.)"},
      {"media element without url",
       withKey("media", R"([{"url":"u","kind":"image"},{},{"kind":"image"}])"),
       R"(The value for key "media[1].url" is missing.)"},
      {"media element null", withKey("media", R"([null])"),
       R"(The value for key "media[0]" is missing.)"},
      {"media element not an object", withKey("media", R"(["u"])"),
       R"(The value for key "media[0]" is not an object.)"},
      {"media role not listed",
       withKey("media", R"([{"url":"u","kind":"image","role":"Original"}])"),
       R"(The value for key "media[0].role" is not one of: original, preview, remote.)"},
      {"thread text as a number", withKey("thread", R"([{},{"text":1}])"),
       R"(The value for key "thread[1].text" is not text.)"},
      {"quoted post not an object", withKey("quotedPost", R"("x")"),
       R"(The value for key "quotedPost" is not an object.)"},
      {"quoted post author as a list", withKey("quotedPost", R"({"author":[]})"),
       R"(The value for key "quotedPost.author" is not text.)"},
      {"a list instead of an object", R"([1,2])", "The data is not a JSON object."},
  };
  for (const auto& c : cases) {
    for (const auto& decoder : kDecoders) {
      SCOPED_TRACE(c.name + " (" + decoder.name + ")");
      // The same sentence is expected from both decoders, so a change of wording has to be made in
      // both.
      EXPECT_EQ(decodingFailure(decoder.decode, c.text), c.expected);
    }
  }
}

TEST(CapturePayloadTest, TextThatIsNotJSONFailsToDecode) {
  // An empty text, an unfinished object, a trailing comma, and the byte FF, which never occurs in
  // UTF-8.
  for (const char* text :
       {"", "{", R"({"version":1,})", "{\"version\":1,\"requestID\":\"\xFF\"}"}) {
    SCOPED_TRACE(text);
    try {
      // Only the text decoder is tried, because the tree decoder starts from JSON that has already
      // been parsed.
      decodeCapturePayload(text);
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
      // rfind with position 0 can match only at the start, so this tests the beginning of the
      // message and leaves any detail after it open.
      EXPECT_EQ(std::string(error.what()).rfind("The data is not valid JSON", 0), 0u)
          << error.what();
    }
  }
}

TEST(CapturePayloadTest, TextThatIsNotUTF8CannotBeEncoded) {
  CapturePayload payload("r", "https://example.com", SourceKind::web);
  // C3 opens a two-byte character, but the text ends before its second byte. Encoding must fail
  // rather than drop or replace the byte.
  payload.title = "bad \xC3";
  EXPECT_THROW(encodeJSON(payload), EncodingError);
}
