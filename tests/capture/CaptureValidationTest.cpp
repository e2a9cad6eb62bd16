/*
 * Pins down which captures validate accepts and the exact message with which it refuses the rest,
 * then checks the JSON a capture is encoded to. Table rows pair a name, a recipe for a payload and
 * an expected outcome: web and x start from a valid capture and apply the row's change, and check
 * builds the payload, runs validate through outcome and compares the message. Rows in the ordering
 * test break several rules at once, so the message shows which rule was reached first. Size limits
 * are tried at their value and one past it, so a shifted bound fails a row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capture/CaptureIdentity.h"
#include "capture/CapturePayload.h"
#include "database/LibraryStore.h"
#include "support/StowletError.h"

using namespace stowlet;

namespace {

// What outcome returns when validate throws nothing, so a row that expects it demands acceptance.
const std::string kPasses;
const std::string kMessageSize = "Capture exceeds the supported message size.";
const std::string kUnsupported = "Unsupported capture message.";
const std::string kIncomplete = "Only complete http and https URLs can be saved.";
const std::string kSize = "Capture exceeds the supported size.";
const std::string kPostMismatch = "The X post ID does not match its source URL.";
const std::string kPostOnlyX = "A post ID is only valid for an X capture.";
const std::string kType = "Unsupported capture type.";
const std::string kRole = "Unsupported capture media role.";

// One user-perceived character each, of different byte lengths.
const std::string kAscii = "a";
// Two code points in 3 bytes, so neither a byte count nor a code point count gives the one
// character a reader sees.
const std::string kCombining = "e\xCC\x81";  // e + U+0301
// Three emoji of 4 bytes held together by two joiners of 3 bytes: 18 bytes and five code points
// for one character.
const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ sequence
const std::string kFlag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // regional indicators

std::string repeat(const std::string& unit, std::size_t count) {
  std::string text;
  text.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

CapturePayload webCapture() {
  return CapturePayload("req-1", "https://example.com/a", SourceKind::web);
}

// The post id has to equal the number after status in the URL, so a row that changes just one of
// the two numbers breaks the match.
CapturePayload xCapture() {
  CapturePayload payload("req-1", "https://x.com/someone/status/1234", SourceKind::x);
  payload.postID = "1234";
  return payload;
}

// Only StowletError becomes text; another exception escapes and fails the test instead of being
// taken for a refusal.
std::string outcome(const CapturePayload& payload) {
  try {
    validate(payload);
    return kPasses;
  } catch (const StowletError& error) {
    return error.what();
  }
}

// make is a function, not a payload, so that check builds the capture inside the row's trace and a
// failure there is reported with its name.
struct Case {
  std::string name;
  std::function<CapturePayload()> make;
  std::string expected;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.make()), c.expected);
  }
}

// change is captured by value because the returned function outlives this call. Each run starts
// from a fresh webCapture, so rows can't affect one another.
template <class Change>
std::function<CapturePayload()> web(Change change) {
  return [change] {
    CapturePayload payload = webCapture();
    change(payload);
    return payload;
  };
}

template <class Change>
std::function<CapturePayload()> x(Change change) {
  return [change] {
    CapturePayload payload = xCapture();
    change(payload);
    return payload;
  };
}

std::vector<CaptureMedia> media(std::size_t count) {
  return std::vector<CaptureMedia>(count,
                                   CaptureMedia("https://example.com/m.jpg", MediaKind::image));
}

}  // namespace

// Version, request id and source share one message, so each row breaks one of them alone, save the
// last, which adds a bad address. An accented letter is refused in composed and in decomposed
// form.
TEST(CaptureValidationTest, MessageVersionRequestIDAndSource) {
  check({
      {"a plain web capture", web([](CapturePayload&) {}), kPasses},
      {"version 2", web([](CapturePayload& p) { p.version = 2; }), kUnsupported},
      {"version 0", web([](CapturePayload& p) { p.version = 0; }), kUnsupported},
      {"empty request id", web([](CapturePayload& p) { p.requestID = ""; }), kUnsupported},
      {"request id of every allowed character",
       web([](CapturePayload& p) { p.requestID = "AZaz09-_"; }), kPasses},
      {"request id of 128", web([](CapturePayload& p) { p.requestID = repeat("a", 128); }),
       kPasses},
      {"request id of 129", web([](CapturePayload& p) { p.requestID = repeat("a", 129); }),
       kUnsupported},
      {"request id with a space", web([](CapturePayload& p) { p.requestID = "a b"; }),
       kUnsupported},
      {"request id with a dot", web([](CapturePayload& p) { p.requestID = "a.b"; }), kUnsupported},
      {"request id with a diacritic", web([](CapturePayload& p) { p.requestID = "caf\xC3\xA9"; }),
       kUnsupported},
      {"request id with a combining mark", web([](CapturePayload& p) { p.requestID = kCombining; }),
       kUnsupported},
      {"source local", web([](CapturePayload& p) { p.source = SourceKind::local; }), kUnsupported},
      {"source local is refused before its address is looked at", web([](CapturePayload& p) {
         // The two broken rules have different messages: kIncomplete here would mean the address
         // was read first.
         p.source = SourceKind::local;
         p.url = "ftp://nowhere";
       }),
       kUnsupported},
  });
}

TEST(CaptureValidationTest, Addresses) {
  check({
      {"ftp", web([](CapturePayload& p) { p.url = "ftp://example.com/a"; }), kIncomplete},
      {"user information", web([](CapturePayload& p) { p.url = "https://me:pw@example.com/"; }),
       kIncomplete},
      {"empty host", web([](CapturePayload& p) { p.url = "https:///a"; }), kIncomplete},
      {"not a url", web([](CapturePayload& p) { p.url = "example dot com"; }), kIncomplete},
      {"media address", web([](CapturePayload& p) {
         p.media = media(2);
         (*p.media)[1].url = "file:///etc/passwd";
       }),
       kIncomplete},
      {"avatar address", web([](CapturePayload& p) { p.avatarURL = "data:image/png;base64,AA"; }),
       kIncomplete},
      {"thread and quoted post addresses are taken as sent", web([](CapturePayload& p) {
         PostContext post;
         post.url = "ftp://elsewhere";
         post.avatarURL = "not a url";
         p.quotedPost = post;
         p.thread = std::vector<PostContext>{post};
         p.capturedAt = "yesterday";
       }),
       kPasses},
  });
}

TEST(CaptureValidationTest, LimitsAtTheirValueAndOnePast) {
  // The host part is 20 bytes, so 16384 needs 16364 letters after it; taking the size from the
  // string keeps the total exact.
  const std::string host = "https://example.com/";
  check({
      {"url of 16384",
       web([&](CapturePayload& p) { p.url = host + repeat("a", 16384 - host.size()); }), kPasses},
      {"url of 16385",
       web([&](CapturePayload& p) { p.url = host + repeat("a", 16385 - host.size()); }), kSize},
      {"media 32", web([](CapturePayload& p) { p.media = media(32); }), kPasses},
      {"media 33", web([](CapturePayload& p) { p.media = media(33); }), kSize},
      {"thread 100", web([](CapturePayload& p) { p.thread = std::vector<PostContext>(100); }),
       kPasses},
      {"thread 101", web([](CapturePayload& p) { p.thread = std::vector<PostContext>(101); }),
       kSize},
      {"empty title and text", web([](CapturePayload& p) {
         p.title = "";
         p.text = "";
       }),
       kPasses},
  });
  // Titles and texts are counted in user-perceived characters, whatever
  // their size in bytes.
  for (const std::string& unit : {kAscii, kCombining, kFamily, kFlag}) {
    SCOPED_TRACE("unit of " + std::to_string(unit.size()) + " bytes");
    check({
        {"title of 4000", web([&](CapturePayload& p) { p.title = repeat(unit, 4000); }), kPasses},
        {"title of 4001", web([&](CapturePayload& p) { p.title = repeat(unit, 4001); }), kSize},
    });
  }
  // Longer units are left out because the whole message is capped at 750,000 bytes: 200,000 flags
  // of 8 bytes take 1,600,000 and would be refused for that instead, while the 3-byte unit takes
  // 600,000.
  for (const std::string& unit : {kAscii, kCombining}) {
    SCOPED_TRACE("unit of " + std::to_string(unit.size()) + " bytes");
    check({
        {"text of 200000", web([&](CapturePayload& p) { p.text = repeat(unit, 200000); }), kPasses},
        {"text of 200001", web([&](CapturePayload& p) { p.text = repeat(unit, 200001); }), kSize},
    });
  }
}

TEST(CaptureValidationTest, EncodedMessageSizeLimitIsExactInBytes) {
  // Four-byte characters let the encoding reach the limit while the text
  // stays under its own character limit.
  CapturePayload payload = webCapture();
  // Text is set but empty first, so that its key and quotes are part of the size measured on the
  // next line.
  payload.text = "";
  // The rest of the message encodes to 88 bytes, leaving 749,912, or 187,478 four-byte characters
  // with no remainder. That is below the 200,000 characters a text may have, so only the byte
  // limit is in play.
  const std::size_t room = 750000 - encodeJSON(payload).size();
  payload.text = repeat("\xF0\x9F\x98\x80", room / 4) + repeat("a", room % 4);
  // The size is asserted because the outcome would prove nothing about the bound if the encoder
  // wrote these characters in another form, such as escapes.
  ASSERT_EQ(encodeJSON(payload).size(), 750000u);
  EXPECT_EQ(outcome(payload), kPasses);

  *payload.text += "a";
  ASSERT_EQ(encodeJSON(payload).size(), 750001u);
  EXPECT_EQ(outcome(payload), kMessageSize);

  // An oversized message is refused as such even when it breaks every other rule.
  payload.version = 7;
  payload.requestID = "no spaces allowed";
  payload.source = SourceKind::local;
  // This URL is 12 bytes shorter than the old one and the new request id 12 bytes longer, so the
  // message doesn't drop back under the limit.
  payload.url = "ftp://bad";
  payload.postID = "1";
  payload.captureKind = "video";
  EXPECT_EQ(outcome(payload), kMessageSize);
}

// Post ids are tied to the source: an X capture needs one equal to that in its post URL, and a
// capture from elsewhere must have none. The capture kind may be absent, and its match is
// case-sensitive.
TEST(CaptureValidationTest, PostIdentifiersAndCaptureKinds) {
  check({
      {"x capture with its post id", x([](CapturePayload&) {}), kPasses},
      {"x capture on a former host", x([](CapturePayload& p) {
         // The former host counts as X, and the id is read from the path part after status, so
         // what follows it doesn't matter.
         p.url = "https://mobile.twitter.com/someone/status/1234/photo/1";
       }),
       kPasses},
      {"x capture without post id", x([](CapturePayload& p) { p.postID.reset(); }), kPostMismatch},
      {"x capture with another post id", x([](CapturePayload& p) { p.postID = "1235"; }),
       kPostMismatch},
      {"x capture of a page that is not a post",
       x([](CapturePayload& p) { p.url = "https://x.com/someone"; }), kPostMismatch},
      {"x capture of another site",
       x([](CapturePayload& p) { p.url = "https://example.com/someone/status/1234"; }),
       kPostMismatch},
      {"post id on a web capture", web([](CapturePayload& p) { p.postID = "1"; }), kPostOnlyX},
      {"post id on a pinterest capture", web([](CapturePayload& p) {
         p.source = SourceKind::pinterest;
         p.postID = "";
       }),
       kPostOnlyX},
      {"image capture", web([](CapturePayload& p) { p.captureKind = "image"; }), kPasses},
      {"video capture", web([](CapturePayload& p) { p.captureKind = "video"; }), kType},
      {"capitalised image capture", web([](CapturePayload& p) { p.captureKind = "Image"; }), kType},
      {"empty capture kind", web([](CapturePayload& p) { p.captureKind = ""; }), kType},
  });
}

TEST(CaptureValidationTest, MediaRoles) {
  check({
      {"original and preview media", web([](CapturePayload& p) {
         p.media = media(3);
         (*p.media)[1].role = AssetRole::original;
         (*p.media)[2].role = AssetRole::preview;
       }),
       kPasses},
      {"remote media", web([](CapturePayload& p) {
         p.media = media(2);
         (*p.media)[1].role = AssetRole::remote;
       }),
       kRole},
      // Media are checked one element at a time, address first.
      {"remote role before a later bad address", web([](CapturePayload& p) {
         p.media = media(2);
         (*p.media)[0].role = AssetRole::remote;
         (*p.media)[1].url = "ftp://bad";
       }),
       kRole},
      {"bad address of a remote element", web([](CapturePayload& p) {
         p.media = media(1);
         (*p.media)[0].role = AssetRole::remote;
         (*p.media)[0].url = "ftp://bad";
       }),
       kIncomplete},
  });
}

// Together the rows give the order of the checks that follow the message size: version and request
// id, page address, sizes, post id, capture kind, media, avatar. Reordering validate changes the
// message a sender gets for a capture that breaks several rules.
TEST(CaptureValidationTest, TheFirstBrokenRuleDecides) {
  check({
      {"version before request id", web([](CapturePayload& p) {
         p.version = 3;
         p.requestID = "";
       }),
       kUnsupported},
      {"address before sizes", web([](CapturePayload& p) {
         p.url = "ftp://example.com/" + repeat("a", 20000);
         p.title = repeat("t", 5000);
       }),
       kIncomplete},
      {"sizes before post ids", x([](CapturePayload& p) {
         p.title = repeat("t", 4001);
         p.postID = "999";
       }),
       kSize},
      {"post ids before capture kind", x([](CapturePayload& p) {
         p.postID = "999";
         p.captureKind = "video";
       }),
       kPostMismatch},
      {"capture kind before media", web([](CapturePayload& p) {
         p.captureKind = "video";
         p.media = media(1);
         (*p.media)[0].role = AssetRole::remote;
       }),
       kType},
      {"media before avatar", web([](CapturePayload& p) {
         p.media = media(1);
         (*p.media)[0].role = AssetRole::remote;
         p.avatarURL = "ftp://bad";
       }),
       kRole},
  });
}

// Tags are measured in characters: 80 family emoji are 1,440 bytes, so 100 such tags make 144,000
// and stay clear of the message limit.
TEST(CaptureValidationTest, GivenTagsAndNotesStayWithinAnItemsLimits) {
  check({
      {"100 tags of 80 characters",
       web([](CapturePayload& p) { p.tags = std::vector<std::string>(100, repeat(kFamily, 80)); }),
       kPasses},
      {"101 tags", web([](CapturePayload& p) { p.tags = std::vector<std::string>(101, "t"); }),
       kSize},
      {"a tag of 81 characters", web([](CapturePayload& p) {
         p.tags = std::vector<std::string>{"ok", repeat(kAscii, 81)};
       }),
       kSize},
      {"notes of 200,000 characters",
       web([](CapturePayload& p) { p.notes = repeat(kCombining, 200'000); }), kPasses},
      {"notes of 200,001 characters",
       web([](CapturePayload& p) { p.notes = repeat(kAscii, 200'001); }), kSize},
  });
}

// Unset fields are left out of the JSON altogether and keys come out sorted, which the exact
// string depends on. Tags keep the order given, b before a, and decoding restores an equal
// payload.
TEST(CapturePayloadTest, GivenTagsAndNotesTravelInTheMessageAndStayAbsentOtherwise) {
  CapturePayload payload("req-1", "https://example.com/a", SourceKind::web);
  EXPECT_EQ(encodeJSON(payload),
            R"({"requestID":"req-1","source":"web","url":"https://example.com/a","version":1})");
  payload.tags = std::vector<std::string>{"b", "a"};
  payload.notes = "Why I kept it";
  const std::string json = encodeJSON(payload);
  EXPECT_NE(json.find(R"("notes":"Why I kept it")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("tags":["b","a"])"), std::string::npos) << json;
  EXPECT_EQ(decodeCapturePayload(json), payload);
}
