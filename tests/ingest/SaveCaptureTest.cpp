/*
 * Checks what a saved capture makes of an item, first as a new one and then when later captures of
 * the same source merge into it. Each test builds payloads, sets what the loopback server answers,
 * saves, and compares the returned item, in places also the stored one, the files on disk or the
 * requests the server saw. Order matters throughout: an answer must be set before the save that
 * fetches it, and a merge rule shows only against what the earlier saves left. The later tests
 * cover failures: missing media, avatars, previews, and captures refused outright.
 */
#include <gtest/gtest.h>

#include "IngestFixture.h"
#include "library/CollectionEdits.h"
#include "support/RawDatabase.h"
#include "support/StowletError.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// Compared as a whole and also joined to other notes with one space, so it must match the sentence
// the save writes to the letter.
const std::string kMissingMedia =
    "Some media could not be downloaded. Saved text and cached files remain available offline.";

class SaveCaptureTest : public ::testing::Test, protected IngestFixture {
 protected:
  // Captures of X posts download nothing unless they carry media, so the
  // merge rules can be watched without a server.
  LibraryItem save(const CapturePayload& payload, bool expectDuplicate) {
    // The flag tells a merge from a new item. It is checked on each call, so a capture that lands
    // on the wrong item is noticed even where the test looks only at the fields.
    const SaveResult result = ingest.saveCapture(payload);
    EXPECT_EQ(result.duplicate, expectDuplicate);
    return result.item;
  }
};

}  // namespace

// An absent title and an empty one differ: the first falls back to the host, without its port,
// while the second is kept as an empty string. The queries make the three URLs separate items, so
// no case merges into the one before.
TEST_F(SaveCaptureTest, NewItemTitleFromCaptureHostOrFallback) {
  serveStatus("/page", 404);  // previews of these pages fail quickly
  const struct {
    std::string url;
    std::optional<std::string> title;
    std::string expected;
  } cases[] = {
      {server.url("/page"), std::nullopt, "127.0.0.1"},
      {server.url("/page?x=1"), std::string(""), ""},
      {server.url("/page?x=2"), std::string("Given"), "Given"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    CapturePayload payload("r" + std::to_string(n++), c.url, SourceKind::web);
    payload.title = c.title;
    EXPECT_EQ(save(payload, false).title, c.expected);
  }
}

// A click before the post was drawn saves what the tab showed, marked
// partial; saving the post again once it is there takes its real title,
// where an ordinary second capture keeps the first one's.
TEST_F(SaveCaptureTest, ACaptureThatReadsThePostAtLastTakesItsTitle) {
  // The stored title gives way here only because the item was partial and the new capture is
  // whole. After that second save the item is whole too, so the third capture's title is ignored.
  CapturePayload early = xPost("e1", "300");
  early.title = "Home / X";
  early.partial = true;
  early.captureNote = "No X post was found on the page, so it was saved as a web page.";
  EXPECT_EQ(save(early, false).title, "Home / X");

  CapturePayload read = xPost("e2", "300");
  read.title = "Ada on X: \"Tides\"";
  read.partial = false;
  const LibraryItem item = save(read, true);
  EXPECT_EQ(item.title, "Ada on X: \"Tides\"");
  EXPECT_FALSE(item.isPartial);

  CapturePayload again = xPost("e3", "300");
  again.title = "Something else";
  again.partial = false;
  EXPECT_EQ(save(again, true).title, "Ada on X: \"Tides\"");
}

// One post is captured four times, and each save builds on the item left by the last. Text goes by
// length: "two" (3) loses to "four" (4), while "FOUR" (4) ties and replaces it. The thread grows
// from one entry to two, as only the pair of id and text counts as already there. The capture time
// moves only when `reorder` is set and the date can be read.
TEST_F(SaveCaptureTest, RepeatedCapturesMergeByTheRules) {
  CapturePayload first = xPost("r1", "100");
  first.text = "four";
  first.title = "x.com";  // a title that is only the host may be upgraded
  first.capturedAt = "2024-05-01T09:30:00Z";
  first.thread = std::vector<PostContext>{PostContext{}};
  first.thread->front().postID = "t1";
  first.thread->front().text = "one";
  LibraryItem item = save(first, false);
  EXPECT_EQ(item.capturedAt, 1714555800.0);
  EXPECT_TRUE(item.isPartial);  // a new X capture without `partial`

  CapturePayload second = xPost("r2", "100");
  second.text = "two";  // shorter: ignored
  second.title = "Real title";
  second.capturedAt = "2024-05-01T09:30:00.250Z";  // no reorder: ignored
  second.thread = std::vector<PostContext>(2);
  (*second.thread)[0].postID = "t1";
  (*second.thread)[0].text = "one";  // already there
  (*second.thread)[1].postID = "t1";
  (*second.thread)[1].text = "changed";  // same id, other text: added
  second.author = "Someone";
  item = save(second, true);
  EXPECT_EQ(item.text, "four");
  EXPECT_EQ(item.title, "Real title");
  EXPECT_EQ(item.capturedAt, 1714555800.0);
  ASSERT_EQ(item.thread.size(), 2u);
  EXPECT_EQ(item.thread[1].text, "changed");
  EXPECT_EQ(item.author, "Someone");

  CapturePayload third = xPost("r3", "100");
  third.text = "FOUR";    // equally long: replaces
  third.title = "Other";  // the title is no longer just the host: kept
  third.reorder = true;
  third.capturedAt = "2024-05-01T09:30:00.250Z";
  third.partial = false;
  third.captureNote = "Complete now.";
  item = save(third, true);
  EXPECT_EQ(item.text, "FOUR");
  EXPECT_EQ(item.title, "Real title");
  // The quarter second has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(item.capturedAt, 1714555800.25);
  EXPECT_FALSE(item.isPartial);
  EXPECT_EQ(item.captureNote, "Complete now.");
  EXPECT_EQ(item.author, "Someone");  // absent in the capture: kept

  CapturePayload fourth = xPost("r4", "100");
  fourth.partial = true;  // a stored partial flag is never set again by `partial`
  fourth.reorder = true;
  fourth.capturedAt = "2024-05-01";  // not a date-time: ignored
  item = save(fourth, true);
  EXPECT_FALSE(item.isPartial);
  EXPECT_EQ(item.capturedAt, 1714555800.25);
  // What the save returned must be what the library holds, field for field, after all four merges.
  EXPECT_EQ(*store.item(item.id), item);
}

TEST_F(SaveCaptureTest, MediaBecomeAttachmentsOnceWithDefaultRoles) {
  serveStatus("/missing.jpg", 404);
  CapturePayload post = xPost("r1", "7");
  post.media = std::vector<CaptureMedia>{
      CaptureMedia(server.url("/missing.jpg"), MediaKind::image),
      CaptureMedia(server.url("/missing.jpg"), MediaKind::image),
      CaptureMedia("https://pbs.twimg.com/media/PHOTO1.jpg?name=small", MediaKind::image),
  };
  LibraryItem item = save(post, false);
  // Three media give two attachments: the repeated URL counts once, and the X photo is the second.
  ASSERT_EQ(item.attachments.size(), 2u);
  EXPECT_EQ(item.attachments[0].role, AssetRole::original);
  EXPECT_EQ(item.attachments[0].filename, "missing.jpg");
  // The same photo in another size or format is not added again.
  CapturePayload again = xPost("r2", "7");
  // Extension, format and size all differ from the first capture's URL; only the name PHOTO1 is
  // the same, and that is enough to match.
  again.media = std::vector<CaptureMedia>{
      CaptureMedia("https://pbs.twimg.com/media/PHOTO1?format=png&name=large", MediaKind::image)};
  EXPECT_EQ(save(again, true).attachments.size(), 2u);

  CapturePayload web("r3", server.url("/article"), SourceKind::web);
  serveStatus("/article", 404);
  // The same kind of media without a role becomes a preview on a web item, where it became an
  // original on the X post above.
  web.media = std::vector<CaptureMedia>{CaptureMedia(server.url("/missing.jpg"), MediaKind::image)};
  web.collection = "Reading";
  // Created before the save and in other letter case, so the capture's "Reading" has to find this
  // collection. Had it made its own, the count below would be two.
  const auto reading = CollectionEdits(store).createCollection("READING");
  LibraryItem webItem = save(web, false);
  EXPECT_EQ(webItem.attachments.at(0).role, AssetRole::preview);
  EXPECT_EQ(webItem.collectionIDs, std::vector<std::string>{reading.id});
  EXPECT_EQ(CollectionEdits(store).collections().size(), 1u);
  // A web capture with media asks for no page preview.
  for (const auto& target : server.targets()) EXPECT_NE(target, "/article");
}

// The same two media are saved again and again, one always served and one failing, to show that
// repeats add neither attachments nor copies of the note, and that a file once fetched is kept.
TEST_F(SaveCaptureTest, FailedMediaMakeThePostPartialWithOneNoteUntilFetched) {
  serveJPEG("/one.jpg");
  serveStatus("/two.jpg", 500);
  auto capture = [&](const std::string& id) {
    CapturePayload post = xPost(id, "42");
    post.media = std::vector<CaptureMedia>{CaptureMedia(server.url("/one.jpg"), MediaKind::image),
                                           CaptureMedia(server.url("/two.jpg"), MediaKind::image)};
    return post;
  };
  LibraryItem item = save(capture("r0"), false);
  // Each round checks what the save before it left, then saves again, so r0 to r3 make four saves
  // in all. The note is compared whole: a sentence added once more per save would fail in round
  // two.
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(item.attachments.size(), 2u);
    const Attachment& stored = item.attachments[0];
    ASSERT_TRUE(stored.path);
    EXPECT_TRUE(fs::exists(store.paths().resolve(*stored.path)));
    ASSERT_TRUE(stored.thumbnailPath);
    EXPECT_TRUE(fs::exists(store.paths().resolve(*stored.thumbnailPath)));
    EXPECT_EQ(stored.width, 64);
    EXPECT_FALSE(item.attachments[1].path);
    EXPECT_EQ(item.attachments[1].error, "Media download failed (HTTP 500).");
    EXPECT_TRUE(item.isPartial);
    EXPECT_EQ(item.captureNote, kMissingMedia);
    item = save(capture("r" + std::to_string(round)), true);
  }
  // The first file is not fetched again; the second is, once it answers.
  const auto targets = server.targets();
  const auto firstFetches = std::count(targets.begin(), targets.end(), "/one.jpg");
  // Four saves and one request: a stored file is not asked for again.
  EXPECT_EQ(firstFetches, 1);
  // From here the failing path answers with a picture, and the next save fetches only what still
  // has no file.
  serveJPEG("/two.jpg");
  CapturePayload user = capture("r9");
  item = save(user, true);
  EXPECT_TRUE(item.attachments[1].path);
  EXPECT_FALSE(item.attachments[1].error);
  EXPECT_FALSE(item.captureNote);
  // Nothing is said to be missing any more, so nothing is partial.
  EXPECT_FALSE(item.isPartial);
}

// An item can be partial for two reasons, a gap the reader reported and media that failed to
// download. For each site the same payload is saved four times, as p, q, s and w, to show that the
// two are kept apart: curing the downloads does not cure the reader's gap.
TEST_F(SaveCaptureTest, APartialCaptureOfEverySiteStaysPartialWithItsNote) {
  serveJPEG("/pin.jpg");
  serveStatus("/lost.jpg", 500);
  const struct {
    SourceKind source;
    std::string url;
    std::string note;
  } cases[] = {
      {SourceKind::pinterest, "https://www.pinterest.com/pin/12345/",
       "The pin's author was not found."},
      {SourceKind::dribbble, "https://dribbble.com/shots/678-tide",
       "Only the first image was read."},
      {SourceKind::instagram, "https://www.instagram.com/p/Cabc/", "The carousel was not read."},
      {SourceKind::x, "https://x.com/someone/status/31", "The quoted post was not read."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string id = std::to_string(n++);
    CapturePayload payload("p" + id, c.url, c.source);
    if (c.source == SourceKind::x) payload.postID = "31";
    payload.partial = true;
    payload.captureNote = c.note;
    payload.media =
        std::vector<CaptureMedia>{CaptureMedia(server.url("/pin.jpg"), MediaKind::image)};
    LibraryItem item = save(payload, false);
    ASSERT_TRUE(item.attachments.at(0).path);
    EXPECT_TRUE(item.isPartial);  // every download worked; the reader's gap remains
    EXPECT_EQ(item.captureNote, c.note);
    EXPECT_EQ(*store.item(item.id), item);

    // A media failure adds its sentence; fetching it later takes only that away.
    payload.requestID = "q" + id;
    // The list now holds both media, the pin already stored and one that answers 500. The query
    // gives each case its own URL on the same server path.
    payload.media->push_back(CaptureMedia(server.url("/lost.jpg?" + id), MediaKind::image));
    item = save(payload, true);
    EXPECT_TRUE(item.isPartial);
    EXPECT_EQ(item.captureNote, c.note + " " + kMissingMedia);
    serveJPEG("/lost.jpg");
    payload.requestID = "s" + id;
    item = save(payload, true);
    ASSERT_TRUE(item.attachments.at(1).path);
    EXPECT_TRUE(item.isPartial);
    EXPECT_EQ(item.captureNote, c.note);
    // Put back so that the next site's second save fails as well.
    serveStatus("/lost.jpg", 500);

    // A later capture that reads the whole post makes it whole.
    payload.requestID = "w" + id;
    // Only a capture that calls itself whole ends the reader's gap; it takes the note away with
    // the flag, although it brings no note of its own.
    payload.partial = false;
    payload.captureNote.reset();
    item = save(payload, true);
    EXPECT_FALSE(item.isPartial);
    EXPECT_FALSE(item.captureNote);
  }
}

TEST_F(SaveCaptureTest, OnlyAFailedAvatarDownloadIsIgnored) {
  serveStatus("/gone.jpg", 404);
  CapturePayload missing = xPost("r1", "50");
  missing.avatarURL = server.url("/gone.jpg");
  const LibraryItem plain = save(missing, false);
  EXPECT_FALSE(plain.avatarPath);
  // A new X capture that does not say whether it is partial counts as partial, so the flag alone
  // proves nothing here. The check fails only when a note comes with it.
  EXPECT_FALSE(plain.isPartial && plain.captureNote);  // no note for an avatar

  // The download works but its write-back fails: that is the library's
  // fault and must reach the caller.
  serveJPEG("/face.jpg");
  {
    // The triggers abort just the writes whose JSON has an avatar path. The item can therefore be
    // written without one, and the save breaks at the point where the downloaded avatar is
    // recorded. Both events are covered, so it does not matter which kind of statement the store
    // uses for that.
    RawDatabase raw(store.paths().root() / "library.sqlite");
    for (const char* event : {"INSERT", "UPDATE"}) {
      raw.exec(std::string("CREATE TRIGGER refuse_avatar_") + event + " BEFORE " + event +
               " ON items WHEN json_extract(NEW.json,'$.avatarPath') IS NOT NULL BEGIN SELECT "
               "RAISE(ABORT,'avatar write refused'); END");
    }
  }
  CapturePayload post = xPost("r2", "51");
  post.avatarURL = server.url("/face.jpg");
  try {
    ingest.saveCapture(post);
    // Records the failure without leaving the test, so the request count below is still checked.
    ADD_FAILURE() << "the failed write-back was swallowed";
  } catch (const StowletError& error) {
    EXPECT_NE(std::string(error.what()).find("avatar write refused"), std::string::npos)
        << error.what();
  }
  const auto targets = server.targets();
  // One request shows that the avatar was really asked for, so the error came from the write and
  // not from a download that was skipped.
  EXPECT_EQ(std::count(targets.begin(), targets.end(), "/face.jpg"), 1);
}

// The page offers two titles, and og:title wins over the title element, with its entity decoded to
// a plain ampersand. The image address is relative, so it has to be resolved against the page's
// URL before it can be fetched. The capture brings no title or text, which leaves both for the
// preview to fill.
TEST_F(SaveCaptureTest, WebLinkTakesThePagePreview) {
  serveJPEG("/card.jpg", 120, 60);
  server.get("/article", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        "<html><head><title>Fallback</title>"
        "<meta property=\"og:title\" content=\"Page &amp; title\">"
        "<meta name=\"description\" content=\"What the page says.\">"
        "<meta property=\"og:image\" content=\"/card.jpg\"></head></html>",
        "text/html");
  });
  CapturePayload web("r1", server.url("/article"), SourceKind::web);
  const LibraryItem item = save(web, false);
  EXPECT_EQ(item.title, "Page & title");
  EXPECT_EQ(item.text, "What the page says.");
  ASSERT_EQ(item.attachments.size(), 1u);
  EXPECT_EQ(item.attachments[0].filename, "Page preview");
  EXPECT_EQ(item.attachments[0].role, AssetRole::preview);
  EXPECT_TRUE(item.attachments[0].path);
  EXPECT_TRUE(item.attachments[0].thumbnailPath);
  EXPECT_FALSE(item.isPartial);
  EXPECT_FALSE(item.captureNote);
}

TEST_F(SaveCaptureTest, FailedPreviewLeavesANoteButNotPartial) {
  serveStatus("/gone", 404);
  CapturePayload web("r1", server.url("/gone"), SourceKind::web);
  web.text = "Kept text";
  const LibraryItem item = save(web, false);
  ASSERT_TRUE(item.captureNote);
  // Finding the prefix at position 0 means the note starts with it. The size check after it asks
  // for some reason to follow, without fixing its wording.
  EXPECT_EQ(item.captureNote->rfind("Link saved. Preview unavailable: ", 0), 0u)
      << *item.captureNote;
  EXPECT_GT(item.captureNote->size(), std::string("Link saved. Preview unavailable: ").size());
  EXPECT_EQ(item.text, "Kept text");
  EXPECT_FALSE(item.isPartial);
  // The note must be in the library as well, not just in the returned copy.
  EXPECT_EQ(*store.item(item.id), item);
}

TEST_F(SaveCaptureTest, RepeatedVideoCaptureRetiresThePosterStill) {
  // An earlier capture kept only the video's still, with its files.
  CapturePayload first = xPost("r1", "9");
  // Saved first without media because the still's paths contain the item's id, which is known only
  // once the item exists.
  LibraryItem item = save(first, false);
  Attachment still(MediaKind::image, AssetRole::preview, "still.jpg",
                   "originals/" + item.id + "/still.jpg",
                   std::string("https://pbs.twimg.com/ext_tw_video_thumb/1/pu/img/a.jpg"));
  still.thumbnailPath = "thumbnails/" + item.id + "/" + still.id + ".jpg";
  // Real files are needed on disk, or the checks that they are gone would pass without anything
  // having been removed.
  writeFile(store.paths().resolve(*still.path), "jpeg");
  writeFile(store.paths().resolve(*still.thumbnailPath), "jpeg");
  item.attachments = {still};
  store.persist(item, false);

  serveStatus("/video.mp4", 404);
  CapturePayload video = xPost("r2", "9");
  // The video itself answers 404, yet its attachment takes the place of the still, whose picture
  // and thumbnail are both deleted. Retiring the still does not wait for the video's file.
  video.media = std::vector<CaptureMedia>{CaptureMedia(server.url("/video.mp4"), MediaKind::video)};
  video.captureNote = "Video captured.";
  item = save(video, true);
  ASSERT_EQ(item.attachments.size(), 1u);
  EXPECT_EQ(item.attachments[0].kind, MediaKind::video);
  EXPECT_FALSE(fs::exists(store.paths().resolve(*still.path)));
  EXPECT_FALSE(fs::exists(store.paths().resolve(*still.thumbnailPath)));
  // The capture's note is taken, then the video's failed download adds its own.
  EXPECT_EQ(item.captureNote, "Video captured. " + kMissingMedia);
}

TEST_F(SaveCaptureTest, InvalidCaptureIsRefusedBeforeAnythingIsRead) {
  CapturePayload bad = xPost("r1", "1");
  // The URL still names post 1, so the payload contradicts itself. It is refused with an
  // exception, and no item is left in the library.
  bad.postID = "2";
  EXPECT_THROW(ingest.saveCapture(bad), StowletError);
  EXPECT_TRUE(store.allItems().empty());
}
