/*
 * Takes items with missing media through a retry: a capture is saved while a download fails, or
 * its file is removed afterwards, then the retry clears what the item says of the lost media and
 * queues a new capture of it. Where a test goes on, that capture is claimed from the inbox and
 * saved again over the same item, with the server's answer changed in between. The items held here
 * are copies, so they are read from the store again to see what a retry did.
 */
#include <gtest/gtest.h>

#include "IngestFixture.h"
#include "capture/CaptureIdentity.h"
#include "database/CaptureInbox.h"
#include "ingest/MediaRetry.h"
#include "support/StowletError.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

class MediaRetryTest : public ::testing::Test, protected IngestFixture {};

}  // namespace

TEST_F(MediaRetryTest, ClearsFailuresAndQueuesACaptureThatFetchesAgain) {
  serveStatus("/photo.jpg", 503);
  serveJPEG("/kept.jpg");
  CapturePayload post = xPost("r1", "77");
  post.media = std::vector<CaptureMedia>{CaptureMedia(server.url("/photo.jpg"), MediaKind::image),
                                         CaptureMedia(server.url("/kept.jpg"), MediaKind::image)};
  LibraryItem item = ingest.saveCapture(post).item;
  ASSERT_TRUE(item.attachments[0].error);
  ASSERT_TRUE(item.attachments[1].path);

  MediaRetry(store).retryMedia(item.id);
  item = *store.item(item.id);
  EXPECT_FALSE(item.attachments[0].error);
  EXPECT_TRUE(item.attachments[1].path);  // its file is still there
  const auto entry = CaptureInbox(store).claimNext();
  ASSERT_TRUE(entry);
  // The 503 had left the item partial, and the queued capture says so too. It lists both media,
  // although only one of them failed.
  EXPECT_EQ(entry->payload.partial, true);
  EXPECT_EQ(entry->payload.postID, "77");
  ASSERT_TRUE(entry->payload.media);
  EXPECT_EQ(entry->payload.media->size(), 2u);
  EXPECT_FALSE(entry->payload.captureKind);

  serveJPEG("/photo.jpg");
  // The queued capture names the same post, so it merges into the stored item. With the photo
  // served at last nothing is missing, and the note about it goes.
  const SaveResult retried = ingest.saveCapture(entry->payload);
  EXPECT_TRUE(retried.duplicate);
  EXPECT_TRUE(retried.item.attachments[0].path);
  EXPECT_FALSE(retried.item.captureNote);
}

TEST_F(MediaRetryTest, FetchedMediaEndOnlyThePartialTheyCaused) {
  serveStatus("/photo.jpg", 503);
  const struct {
    std::optional<std::string> readerNote;
    bool partialAfter;
  } cases[] = {
      {std::nullopt, false},  // only the missing photo made it partial
      {std::string("The pin's author was not found."), true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.readerNote.value_or("no note"));
    const std::string id = std::to_string(n++);
    // Each case has its own pin and so its own item; the query only varies the photo's URL, since
    // the server answers by path.
    CapturePayload pin("p" + id, "https://www.pinterest.com/pin/" + id + "/",
                       SourceKind::pinterest);
    pin.partial = c.readerNote.has_value();
    pin.captureNote = c.readerNote;
    pin.media = std::vector<CaptureMedia>{
        CaptureMedia(server.url("/photo.jpg?" + id), MediaKind::image, AssetRole::original)};
    LibraryItem item = ingest.saveCapture(pin).item;
    ASSERT_TRUE(item.isPartial);

    MediaRetry(store).retryMedia(item.id);
    const auto entry = CaptureInbox(store).claimNext();
    ASSERT_TRUE(entry);
    // True in both cases, even for the pin captured as whole, because the failed photo had made
    // its item partial. The save below must therefore tell the two causes apart: without a
    // reader's note the flag ends, with one both flag and note stay.
    EXPECT_EQ(entry->payload.partial, true);
    serveJPEG("/photo.jpg");
    item = ingest.saveCapture(entry->payload).item;
    ASSERT_TRUE(item.attachments.at(0).path);
    EXPECT_EQ(item.isPartial, c.partialAfter);
    EXPECT_EQ(item.captureNote, c.readerNote);
    // The next case needs the photo to fail again on its first save.
    serveStatus("/photo.jpg", 503);
  }
}

TEST_F(MediaRetryTest, LostOriginalsLoseTheirPaths) {
  serveJPEG("/photo.jpg");
  CapturePayload image("r1", server.url("/page"), SourceKind::web);
  image.captureKind = "image";
  image.media = std::vector<CaptureMedia>{CaptureMedia(server.url("/photo.jpg"), MediaKind::image)};
  LibraryItem item = ingest.saveCapture(image).item;
  ASSERT_TRUE(item.attachments[0].path);
  fs::remove(store.paths().resolve(*item.attachments[0].path));

  MediaRetry(store).retryMedia(item.id);
  // A second retry finds the paths already cleared and still queues a capture of its own, hence
  // two in the queue.
  MediaRetry(store).retryMedia(item.id);
  item = *store.item(item.id);
  EXPECT_FALSE(item.attachments[0].path);
  EXPECT_FALSE(item.attachments[0].thumbnailPath);
  EXPECT_EQ(CaptureInbox(store).queueStatus().queued, 2);
  const auto entry = CaptureInbox(store).claimNext();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->payload.captureKind, "image");
  EXPECT_EQ(entry->payload.partial, false);
  // An equal key is what leads the queued capture back to this item instead of to a new one.
  EXPECT_EQ(dedupeKey(entry->payload), item.dedupeKey);
}

TEST_F(MediaRetryTest, ItemsWithoutSourceCannotBeRetried) {
  LibraryItem local("file:abc", SourceKind::local, "notes.txt");
  store.persist(local, true);
  // A stored local file and an unknown id are refused with the same sentence, and neither leaves a
  // change or a queued capture behind.
  for (const std::string& id : {local.id, std::string("missing")}) {
    try {
      MediaRetry(store).retryMedia(id);
      FAIL() << "retried " << id;
    } catch (const StowletError& error) {
      EXPECT_STREQ(error.what(), "This original must be restored from a backup.");
    }
  }
  EXPECT_EQ(*store.item(local.id), local);
  EXPECT_EQ(CaptureInbox(store).queueStatus().queued, 0);
}
