/*
 * Pins down the JSON form of a library item and the values worked out from its fields. The
 * round-trip and failure tests start from one richly filled item, encode it, change the parsed
 * JSON where a case needs it, and decode the result. Most of that decoding runs through a shared
 * table of two decoders, so reading from text and reading from a parsed tree have to agree on
 * values and on error wording. The other tests build small items in place to check number text,
 * search text, labels, constructor defaults and aspect ratios. A last test holds collections to
 * similar strictness.
 */
#include "items/LibraryItem.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "support/JSONChecks.h"

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>

#include "support/Clock.h"
#include "support/Uuid.h"

using namespace stowlet;
using nlohmann::json;

using stowlet::test::decodingFailure;
using stowlet::test::keysOf;

namespace {

// Fills optional fields as well as required ones, so that a field lost on the way through JSON
// shows up as an inequality. The ids are generated anew on each call, so two calls give unequal
// items; a test must keep one result and compare against that.
LibraryItem fullItem() {
  LibraryItem item("x:77", SourceKind::x, "A post");
  item.sourceURL = "https://x.com/a/status/77?s=20";
  // Mixes characters that JSON has to escape (quotes, a line feed) with a two-byte and a four-byte
  // UTF-8 sequence, which must come back byte for byte.
  item.text = "Text with \"quotes\", a line\nfeed and caf\xC3\xA9 \xF0\x9F\x98\x80";
  item.capturedAt = 1712345678.25;
  item.publishedAt = "2024-04-05";
  item.author = "Someone";
  item.handle = "someone";
  item.avatarURL = "https://pbs.twimg.com/profile_images/1/a.jpg";
  item.avatarPath = "previews/avatar.jpg";
  item.postID = "77";
  PostContext quoted;
  quoted.postID = "76";
  quoted.text = "quoted";
  item.quotedPost = quoted;
  PostContext reply;
  reply.text = "reply";
  // The second entry has no field set. It must survive as an entry of its own, or the thread would
  // come back one shorter.
  item.thread = {reply, PostContext()};
  item.threadID = "t";
  // The order of the two attachments matters: later tests reach the photo as index 0 and the clip
  // as index 1, and expect those indexes in error messages.
  Attachment photo(MediaKind::image, AssetRole::original, "A.jpg", "originals/A.jpg",
                   "https://pbs.twimg.com/media/A.jpg");
  // The id exists only once the constructor has run, so this path can't be passed in as an
  // argument.
  photo.thumbnailPath = "thumbnails/" + photo.id + ".jpg";
  photo.width = 1200;
  photo.height = 675.5;
  // Larger than 4,294,967,295, so a count squeezed into 32 bits anywhere on the way would come
  // back changed.
  photo.byteCount = 5'000'000'000;
  Attachment clip(MediaKind::video, AssetRole::preview, "v.mp4", std::nullopt, std::nullopt);
  clip.duration = 12.345;
  clip.error = "The video could not be downloaded.";
  item.attachments = {photo, clip};
  item.isPartial = true;
  item.captureNote = "Partly read.";
  item.isFavourite = true;
  item.trashedAt = 1712345999.5;
  item.boardHiddenAt = 1712340000;
  item.tags = {"cars", "red"};
  item.notes = "my notes";
  item.collectionIDs = {makeUUID(), makeUUID()};
  return item;
}

using Decoder = std::function<LibraryItem(const std::string&)>;
// Two routes to the same item: the first hands the text to decodeItem, the second parses it with
// nlohmann and converts the tree. Tests loop over both and put the name in a trace, so a failure
// tells which route broke.
const struct {
  const char* name;
  Decoder decode;
} kDecoders[] = {
    {"text", [](const std::string& text) { return decodeItem(text); }},
    {"tree", [](const std::string& text) { return json::parse(text).get<LibraryItem>(); }},
};

}  // namespace

TEST(LibraryItemTest, RecordSurvivesEncodeAndDecodeUnchanged) {
  const LibraryItem item = fullItem();
  const std::string encoded = encodeJSON(item);
  for (const auto& decoder : kDecoders) {
    SCOPED_TRACE(decoder.name);
    const LibraryItem decoded = decoder.decode(encoded);
    EXPECT_EQ(decoded, item);
    // Encoding the decoded item again must give identical text, which also guards key order and
    // number format, things that comparing items can't see.
    EXPECT_EQ(encodeJSON(decoded), encoded);
  }
  // The library's dump() without arguments adds no white space and its default object type keeps
  // keys sorted, so this holds the encoder to sorted keys as well.
  EXPECT_EQ(encoded, json::parse(encoded).dump());  // compact
}

// Absent optionals must be left out instead of being written as null. Comparing whole key sets
// makes an extra key fail just as a missing one does.
TEST(LibraryItemTest, NewItemWritesNoAbsentOptionalField) {
  LibraryItem item("url:https://example.com/", SourceKind::web, "");
  item.attachments.push_back(
      Attachment(MediaKind::file, AssetRole::original, "f.pdf", std::nullopt, std::nullopt));
  const json tree = json::parse(encodeJSON(item));
  EXPECT_EQ(keysOf(tree), (std::set<std::string>{"id", "dedupeKey", "source", "title", "text",
                                                 "capturedAt", "thread", "attachments", "isPartial",
                                                 "isFavourite", "tags", "notes", "collectionIDs"}));
  // Zero sizes are still written: width, height and byteCount are required keys, so leaving out a
  // zero would make the attachment unreadable.
  EXPECT_EQ(
      keysOf(tree["attachments"][0]),
      (std::set<std::string>{"id", "kind", "role", "filename", "width", "height", "byteCount"}));
  // Empty lists and empty text are values, not absences, and the decoder insists on their keys.
  EXPECT_EQ(tree["thread"], json::array());
  EXPECT_EQ(tree["title"], "");
}

TEST(LibraryItemTest, NumbersUseTheShortestTextThatReadsBack) {
  LibraryItem item("url:a", SourceKind::web, "T");
  item.capturedAt = 1712345678.25;
  // The sum is not the double nearest to 0.3, so writing "0.3" would read back as a different
  // number; it takes the long form to get the same bits.
  item.trashedAt = 0.1 + 0.2;
  item.boardHiddenAt = 1712345678;
  Attachment attachment(MediaKind::image, AssetRole::original, "f", std::nullopt, std::nullopt);
  attachment.width = 800;
  attachment.height = 0.5;
  attachment.duration = 3;
  // This is 2^53 + 1. A detour through a double would turn it into 9007199254740992, so the count
  // has to stay an integer in both directions.
  attachment.byteCount = 9'007'199'254'740'993;  // not representable as a double
  item.attachments = {attachment};
  const std::string text = encodeJSON(item);
  for (const std::string expected :
       {R"("capturedAt":1712345678.25)", R"("trashedAt":0.30000000000000004)",
        R"("boardHiddenAt":1712345678)", R"("width":800)", R"("height":0.5)", R"("duration":3)",
        R"("byteCount":9007199254740993)"}) {
    // The whole number, ending where the value ends.
    const std::size_t at = text.find(expected);
    // Has to stop the test here: npos plus the length wraps round to a small index, and the check
    // below would then look at an unrelated character.
    ASSERT_NE(at, std::string::npos) << expected << " in " << text;
    const char after = text.at(at + expected.size());
    // Without this check, looking for "width":800 would also succeed on "width":800.0 or
    // "width":8000.
    EXPECT_TRUE(after == ',' || after == '}') << expected << " in " << text;
  }
  EXPECT_EQ(decodeItem(text), item);
}

// JSON has no way to write NaN or infinity, so encoding must throw and name the offending key
// instead of writing something that can't be read back.
TEST(LibraryItemTest, NumbersWithoutAJSONFormCannotBeEncoded) {
  LibraryItem item("url:a", SourceKind::web, "T");
  item.trashedAt = std::numeric_limits<double>::quiet_NaN();
  try {
    encodeJSON(item);
    // Reached only if encodeJSON returns normally; without it a missing exception would let the
    // test pass.
    ADD_FAILURE() << "encoded";
  } catch (const EncodingError& error) {
    EXPECT_EQ(std::string(error.what()), R"(The number for key "trashedAt" is not finite.)");
  }
  // Cleared first, so that the next throw can only come from capturedAt.
  item.trashedAt.reset();
  item.capturedAt = std::numeric_limits<double>::infinity();
  EXPECT_THROW(encodeJSON(item), EncodingError);

  item.capturedAt = 1;
  Attachment attachment(MediaKind::video, AssetRole::original, "v", std::nullopt, std::nullopt);
  // Two copies with just the second one broken: the reported path must say index 1, which shows
  // that the encoder tracks the position in the list.
  item.attachments = {attachment, attachment};
  item.attachments[1].duration = std::numeric_limits<double>::quiet_NaN();
  try {
    encodeJSON(item);
    ADD_FAILURE() << "encoded";
  } catch (const EncodingError& error) {
    EXPECT_EQ(std::string(error.what()),
              R"(The number for key "attachments[1].duration" is not finite.)");
  }
}

// Removes one key at a time from a valid record, so the failure can have no other cause, and
// expects the message to name exactly that key.
TEST(LibraryItemTest, EveryRequiredKeyIsRequired) {
  const json valid = json::parse(encodeJSON(fullItem()));
  for (const char* key :
       {"id", "dedupeKey", "source", "title", "text", "capturedAt", "thread", "attachments",
        "isPartial", "isFavourite", "tags", "notes", "collectionIDs"}) {
    json broken = valid;
    broken.erase(key);
    for (const auto& decoder : kDecoders) {
      SCOPED_TRACE(std::string(key) + " (" + decoder.name + ")");
      EXPECT_EQ(decodingFailure(decoder.decode, broken.dump()),
                "The value for key \"" + std::string(key) + "\" is missing.");
    }
  }
  for (const char* key : {"id", "kind", "role", "filename", "width", "height", "byteCount"}) {
    json broken = valid;
    // Uses the second attachment so that the message must carry a real index, as in
    // "attachments[1].kind".
    broken["attachments"][1].erase(key);
    for (const auto& decoder : kDecoders) {
      SCOPED_TRACE(std::string(key) + " (" + decoder.name + ")");
      EXPECT_EQ(decodingFailure(decoder.decode, broken.dump()),
                "The value for key \"attachments[1]." + std::string(key) + "\" is missing.");
    }
  }
}

// A key that is gone and a key that holds null must both decode to an empty optional, at the top
// level and inside attachments.
TEST(LibraryItemTest, OptionalKeysMayBeMissingOrNull) {
  json tree = json::parse(encodeJSON(fullItem()));
  tree.erase("trashedAt");
  tree["boardHiddenAt"] = nullptr;
  tree["quotedPost"] = nullptr;
  tree["attachments"][0]["path"] = nullptr;
  tree["attachments"][1].erase("duration");
  // Unknown keys must be ignored, even when they hold nested data.
  tree["somethingNew"] = {{"nested", true}};
  for (const auto& decoder : kDecoders) {
    SCOPED_TRACE(decoder.name);
    const LibraryItem item = decoder.decode(tree.dump());
    EXPECT_FALSE(item.trashedAt);
    EXPECT_FALSE(item.boardHiddenAt);
    EXPECT_TRUE(item.isOnBoard());
    EXPECT_FALSE(item.quotedPost);
    EXPECT_FALSE(item.attachments[0].path);
    EXPECT_FALSE(item.attachments[1].duration);
  }
}

// Each case damages one value and expects the full path and the kind of value wanted. A null in a
// place that needs a value is reported as missing, not as a wrong type. Listed names must match in
// case too: "Web" is refused where "web" is accepted.
TEST(LibraryItemTest, ValuesOfTheWrongTypeFail) {
  const json valid = json::parse(encodeJSON(fullItem()));
  const struct {
    const char* name;
    std::function<void(json&)> change;
    std::string expected;
  } cases[] = {
      {"byte count with a fraction", [](json& t) { t["attachments"][0]["byteCount"] = 1.5; },
       R"(The value for key "attachments[0].byteCount" is not a whole number.)"},
      {"width as text", [](json& t) { t["attachments"][0]["width"] = "800"; },
       R"(The value for key "attachments[0].width" is not a number.)"},
      {"favourite as a number", [](json& t) { t["isFavourite"] = 1; },
       R"(The value for key "isFavourite" is not true or false.)"},
      {"captured as text", [](json& t) { t["capturedAt"] = "2024-01-01"; },
       R"(The value for key "capturedAt" is not a number.)"},
      {"trashed as text", [](json& t) { t["trashedAt"] = "yes"; },
       R"(The value for key "trashedAt" is not a number.)"},
      {"a tag that is a number", [](json& t) { t["tags"][1] = 2; },
       R"(The value for key "tags[1]" is not text.)"},
      {"a null collection id", [](json& t) { t["collectionIDs"][0] = nullptr; },
       R"(The value for key "collectionIDs[0]" is missing.)"},
      {"tags as text", [](json& t) { t["tags"] = "cars"; },
       R"(The value for key "tags" is not a list.)"},
      {"attachment kind not listed", [](json& t) { t["attachments"][1]["kind"] = "photo"; },
       R"(The value for key "attachments[1].kind" is not one of: image, video, gif, file.)"},
      {"source not listed", [](json& t) { t["source"] = "Web"; },
       R"(The value for key "source" is not one of: local, x, pinterest, dribbble, instagram, web.)"},
      {"thread entry with a numeric text", [](json& t) { t["thread"][0]["text"] = 1; },
       R"(The value for key "thread[0].text" is not text.)"},
  };
  for (const auto& c : cases) {
    // Starts from a fresh copy each time, so damage from one case can't leak into the next.
    json broken = valid;
    c.change(broken);
    for (const auto& decoder : kDecoders) {
      SCOPED_TRACE(std::string(c.name) + " (" + decoder.name + ")");
      EXPECT_EQ(decodingFailure(decoder.decode, broken.dump()), c.expected);
    }
  }
  // A whole number written with a fraction of zero is still whole.
  json whole = valid;
  // Dumped as 2.0, so the decoder meets a number with a fraction part. It must judge the value,
  // not the spelling: 2.0 gives 2, while 1.5 is refused above.
  whole["attachments"][0]["byteCount"] = 2.0;
  EXPECT_EQ(decodeItem(whole.dump()).attachments[0].byteCount, 2);
}

// The order is fixed: title, text, author, handle, notes, source address, quoted text, tags,
// thread texts. Blank fields keep their place, so an item with only a title gives "A" followed by
// six line feeds.
TEST(LibraryItemTest, SearchTextHasOneLinePerPart) {
  LibraryItem item("url:a", SourceKind::web, "A");
  EXPECT_EQ(item.searchText(), "A\n\n\n\n\n\n");

  item.text = "body";
  item.author = "Au";
  item.handle = "ha";
  item.notes = "notes";
  item.sourceURL = "https://e.com/";
  PostContext quoted;
  quoted.text = "quoted";
  item.quotedPost = quoted;
  item.tags = {"t1", "t2"};
  PostContext first;
  first.text = "one";
  PostContext silent;
  silent.author = "no text";
  PostContext empty;
  empty.text = "";
  // The second entry has an author but no text, and that author is absent from the expected
  // string: thread entries contribute only their text.
  item.thread = {first, silent, empty};
  EXPECT_EQ(item.searchText(), "A\nbody\nAu\nha\nnotes\nhttps://e.com/\nquoted\nt1\nt2\none\n");

  item.quotedPost = PostContext();  // a quoted post without text adds an empty line
  item.tags.clear();
  item.thread.clear();
  EXPECT_EQ(item.searchText(), "A\nbody\nAu\nha\nnotes\nhttps://e.com/\n");
}

TEST(LibraryItemTest, SourceLabels) {
  // Builds an item of the given source, lets the caller adjust it, and returns its label, so each
  // case below states only what differs.
  const auto label = [](SourceKind source, const std::function<void(LibraryItem&)>& change) {
    LibraryItem item("k", source, "T");
    change(item);
    return item.sourceLabel();
  };
  const auto nothing = [](LibraryItem&) {};
  EXPECT_EQ(label(SourceKind::x, [](LibraryItem& i) { i.handle = "name"; }), "@name");
  EXPECT_EQ(label(SourceKind::x, nothing), "X post");
  EXPECT_EQ(label(SourceKind::pinterest, nothing), "Pinterest");
  EXPECT_EQ(label(SourceKind::dribbble, nothing), "Dribbble");
  EXPECT_EQ(label(SourceKind::instagram, nothing), "Instagram");
  EXPECT_EQ(label(SourceKind::web, nothing), "Web link");
  // Only the host is kept, with its case as typed; scheme, port, path and query are dropped. Text
  // without a host falls back to "Web link" in the cases that follow.
  EXPECT_EQ(label(SourceKind::web,
                  [](LibraryItem& i) { i.sourceURL = "https://News.Example.com:8/a?b"; }),
            "News.Example.com");
  EXPECT_EQ(label(SourceKind::web, [](LibraryItem& i) { i.sourceURL = "not a url"; }), "Web link");
  EXPECT_EQ(label(SourceKind::web, [](LibraryItem& i) { i.sourceURL = "/just/a/path"; }),
            "Web link");
  EXPECT_EQ(label(SourceKind::local, nothing), "Local file");
  // With two attachments, the file name of the first one becomes the label.
  EXPECT_EQ(label(SourceKind::local,
                  [](LibraryItem& i) {
                    i.attachments = {Attachment(MediaKind::file, AssetRole::original, "report.pdf",
                                                "originals/r.pdf", std::nullopt),
                                     Attachment(MediaKind::file, AssetRole::original, "second.pdf",
                                                std::nullopt, std::nullopt)};
                  }),
            "report.pdf");
}

TEST(LibraryItemTest, ConvenienceConstructorsAndDerivedValues) {
  // Read before the item is built, so that its capture time must lie between this value and a
  // second clock reading taken afterwards.
  const double before = now();
  const LibraryItem item("url:a", SourceKind::pinterest, "Title");
  EXPECT_TRUE(isUUIDText(item.id));
  EXPECT_GE(item.capturedAt, before);
  EXPECT_LE(item.capturedAt, now());
  EXPECT_EQ(item.dedupeKey, "url:a");
  EXPECT_EQ(item.source, SourceKind::pinterest);
  EXPECT_TRUE(item.text.empty() && item.notes.empty() && item.thread.empty() &&
              item.attachments.empty() && item.tags.empty() && item.collectionIDs.empty());
  EXPECT_FALSE(item.isPartial || item.isFavourite);
  EXPECT_FALSE(item.sourceURL || item.trashedAt || item.boardHiddenAt || item.captureNote);
  // The same key gives a different id, so the id is not derived from the dedupe key.
  EXPECT_NE(LibraryItem("url:a", SourceKind::web, "").id, item.id);
  EXPECT_EQ(item.primary(), nullptr);
  EXPECT_TRUE(item.isOnBoard());

  LibraryItem hidden = item;
  hidden.boardHiddenAt = 5;
  EXPECT_FALSE(hidden.isOnBoard());

  const Attachment a(MediaKind::gif, AssetRole::preview, "a.gif", "originals/a.gif",
                     "https://e/a.gif");
  // Built from the same arguments as the one above, which leaves the generated id as the way to
  // tell them apart.
  const Attachment b(MediaKind::gif, AssetRole::preview, "a.gif", "originals/a.gif",
                     "https://e/a.gif");
  EXPECT_NE(a.id, b.id);
  EXPECT_TRUE(isUUIDText(a.id));
  EXPECT_EQ(a.width, 0);
  EXPECT_EQ(a.height, 0);
  EXPECT_EQ(a.byteCount, 0);
  EXPECT_FALSE(a.thumbnailPath || a.duration || a.error);
  EXPECT_EQ(a.path, "originals/a.gif");
  EXPECT_EQ(a.remoteURL, "https://e/a.gif");

  // Puts b first, so the check on the id proves that primary() goes by position in the list.
  hidden.attachments = {b, a};
  ASSERT_NE(hidden.primary(), nullptr);
  EXPECT_EQ(hidden.primary()->id, b.id);

  // Width divided by height, with 1.4 as the fallback when either side is zero or negative: 800 by
  // 400 gives 2, while -4 by 3 gives 1.4 and not a negative ratio.
  const struct {
    double width, height, expected;
  } ratios[] = {{800, 0, 1.4}, {0, 600, 1.4}, {0, 0, 1.4},
                {-4, 3, 1.4},  {800, 400, 2}, {3, 4, 0.75}};
  for (const auto& r : ratios) {
    Attachment sized = a;
    sized.width = r.width;
    sized.height = r.height;
    EXPECT_DOUBLE_EQ(sized.aspectRatio(), r.expected) << r.width << "x" << r.height;
  }
}

TEST(LibraryCollectionTest, JSONFormAndStrictCount) {
  const LibraryCollection collection("C-1", "Reading", 3);
  const json tree = collection;
  EXPECT_EQ(tree, json::parse(R"({"id":"C-1","name":"Reading","count":3})"));
  EXPECT_EQ(tree.get<LibraryCollection>(), collection);
  // A fractional count must be refused, not cut down to 1.
  EXPECT_THROW(json::parse(R"({"id":"C-1","name":"Reading","count":1.5})").get<LibraryCollection>(),
               DecodingError);
  EXPECT_THROW(json::parse(R"({"id":"C-1","count":1})").get<LibraryCollection>(), DecodingError);
}
