/*
 * Checks the repairs that bring stored attachments back in line with the files on disk: thumbnails
 * are made anew, missing originals marked and unmarked, kinds corrected, stills of X videos
 * retired, and image links rewritten and queued for another capture. Most tests save items with
 * real or placeholder files, run one repair on the same store, then compare the record read back,
 * the files and the counts. plannedRepairs is also tested alone; it turns items and paths into a
 * list of changes. repairMissingThumbnails repairs records first, then plans, then applies the
 * plans, so an earlier step decides what the next one sees.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stop_token>

#include "database/CaptureInbox.h"
#include "database/ItemUpdates.h"
#include "database/LibraryStore.h"
#include "library/CollectionEdits.h"
#include "maintenance/LibraryRepairs.h"
#include "support/LibraryFixture.h"
#include "support/SampleMedia.h"
#include "support/StowletError.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

// The text is a marker as well as a message: when an original is back, the repair clears this
// error and leaves others as they are. It has to match the stored text exactly.
constexpr const char* kMissing = "The managed original is missing. Restore it from a backup.";

// GoogleTest builds a new object for each test, and the fixture is a base of it, so a test starts
// with its own library and reaches it through store().
class RepairsTest : public ::testing::Test, public test::LibraryFixture {
 protected:
  fs::path location(const std::string& relative) { return store().paths().resolve(relative); }

  // An attachment whose original is a real JPEG under originals/<item>/.
  Attachment jpeg(const LibraryItem& item, const std::string& name = "photo.jpg") {
    // Writes the file but saves no record: the caller still has to put the attachment into the
    // item and persist it. The item's id is part of the path, so the item must exist first.
    const std::string relative = "originals/" + item.id + "/" + name;
    test::writeJPEG(location(relative), 64, 48);
    return Attachment(MediaKind::image, AssetRole::original, name, relative, std::nullopt);
  }

  // A managed file with any content, for records whose files are only counted.
  std::string placeholder(const std::string& relative) {
    // The bytes are no picture, so a repair that tried to make a thumbnail from them would count a
    // failure.
    test::writeFile(location(relative), "bytes");
    return relative;
  }

  // Returns the item as it was built. Comparing it later with reread shows whether a repair
  // changed the stored record.
  LibraryItem saved(LibraryItem item) {
    EXPECT_TRUE(store().persist(item, true));
    return item;
  }

  // ASSERT macros return without a value and cannot be used in a function that returns an item. So
  // EXPECT records the failure and value_or avoids reading an empty optional.
  LibraryItem reread(const LibraryItem& item) {
    const std::optional<LibraryItem> stored = store().item(item.id);
    EXPECT_TRUE(stored.has_value());
    return stored.value_or(LibraryItem());
  }

  // Asks which libvips loader read the picture instead of going by the name, so a text file that
  // ends in .jpg does not pass.
  bool thumbnailIsJPEG(const Attachment& attachment) {
    if (!attachment.thumbnailPath || !fs::exists(location(*attachment.thumbnailPath))) return false;
    return test::decodeImage(location(*attachment.thumbnailPath)).loader ==
           "VipsForeignLoadJpegFile";
  }
};

// Sets the source address and post id, which the link repair passes on when it queues the post for
// another capture.
LibraryItem xPost(const std::string& postID, double capturedAt = 1000) {
  LibraryItem item("x:" + postID, SourceKind::x, "Post " + postID);
  item.capturedAt = capturedAt;
  item.postID = postID;
  item.sourceURL = "https://x.com/someone/status/" + postID;
  return item;
}

// An attachment with an address but no path, as if it had not been downloaded. Tests that need a
// local copy set the path afterwards.
Attachment remote(MediaKind kind, AssetRole role, const std::string& url) {
  return Attachment(kind, role, "media", std::nullopt, url);
}

TEST_F(RepairsTest, RegeneratingMakesEveryThumbnailAnew) {
  LibraryItem item = test::sampleItem("url:https://example.com/a", "Photo");
  Attachment photo = jpeg(item);
  // A stale thumbnail that is not a picture at all must be replaced.
  photo.thumbnailPath = "thumbnails/" + item.id + "/" + photo.id + ".jpg";
  test::writeFile(location(*photo.thumbnailPath), "stale");
  // The second attachment has an address but no file. Regenerating marks it as missing, whereas
  // plannedRepairs leaves an attachment without a path alone.
  item.attachments = {photo, remote(MediaKind::image, AssetRole::original, "https://e.com/a.jpg")};
  item = saved(item);
  const LibraryItem empty = saved(test::sampleItem("url:https://example.com/b", "Empty", 2000));

  const RepairReport report = LibraryRepairs(store()).regenerateThumbnails();

  const LibraryItem stored = reread(item);
  ASSERT_EQ(stored.attachments.size(), 2u);
  // The path is made from the ids of item and attachment, so the new thumbnail takes the place of
  // the stale file.
  EXPECT_EQ(stored.attachments[0].thumbnailPath, "thumbnails/" + item.id + "/" + photo.id + ".jpg");
  EXPECT_TRUE(thumbnailIsJPEG(stored.attachments[0]));
  // The attachment was built without a size; the repair fills it in from the original of 64 by 48.
  EXPECT_EQ(stored.attachments[0].width, 64);
  EXPECT_EQ(stored.attachments[0].height, 48);
  EXPECT_FALSE(stored.attachments[0].error);
  EXPECT_EQ(stored.attachments[1].error, kMissing);
  EXPECT_EQ(reread(empty), empty);
  // Both items count as written, although the one without attachments comes back unchanged.
  EXPECT_EQ(report.itemsWritten, 2);
  EXPECT_EQ(report.thumbnailsMade, 1);
  EXPECT_EQ(report.missingOriginals, 1);
  EXPECT_EQ(report.thumbnailFailures, 0);
}

// The edit lands after the second item was read for the repair and before
// its thumbnails are written back.
TEST_F(RepairsTest, EditsMadeWhileThumbnailsAreRegeneratedSurvive) {
  LibraryItem first = test::sampleItem("url:https://example.com/1", "First", 1000);
  first.attachments = {jpeg(first)};
  first = saved(first);
  LibraryItem second = test::sampleItem("url:https://example.com/2", "Second", 2000);
  second.attachments = {jpeg(second)};
  second = saved(second);

  const Attachment added = remote(MediaKind::image, AssetRole::original, "https://e.com/new.jpg");
  std::vector<std::size_t> seen;
  LibraryRepairs(store()).regenerateThumbnails(
      [&](RepairPhase phase, std::size_t done, std::size_t total) {
        EXPECT_EQ(phase, RepairPhase::thumbnails);
        EXPECT_EQ(total, 2u);
        seen.push_back(done);
        // The edit is made in the progress call after the first item, so it falls at a known point
        // between two items and does not depend on timing.
        if (done != 1) return;
        // Title, tags, notes and the list of attachments all change here. If the repair wrote back
        // the copy it had read, these edits would be lost; it must put its thumbnails into the
        // current record.
        CollectionEdits(store()).updateMetadata(second.id, "Edited", {"kept"}, "a note");
        updateItems(store(), {second.id},
                    [&](LibraryItem& item) { item.attachments.push_back(added); });
      });

  // Progress is reported once after each item and not at the start, so 0 is not among the values.
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));
  const LibraryItem stored = reread(second);
  EXPECT_EQ(stored.title, "Edited");
  EXPECT_EQ(stored.tags, std::vector<std::string>{"kept"});
  EXPECT_EQ(stored.notes, "a note");
  ASSERT_EQ(stored.attachments.size(), 2u);
  EXPECT_TRUE(thumbnailIsJPEG(stored.attachments[0]));
  // The attachment added in between has no file, yet it carries no missing mark: the repair
  // touched just the attachments it had read before.
  EXPECT_EQ(stored.attachments[1], added);
}

TEST_F(RepairsTest, MissingOriginalIsMarkedAndUnmarkedOnceItIsBack) {
  LibraryItem item = test::sampleItem("url:https://example.com/a", "Photo");
  item.attachments = {jpeg(item)};
  item = saved(item);
  // The first run makes the thumbnail, so the test starts from a complete item and can then take
  // both files away.
  LibraryRepairs(store()).repairMissingThumbnails();
  const Attachment made = reread(item).attachments.at(0);
  ASSERT_TRUE(thumbnailIsJPEG(made));

  fs::remove(location(*made.path));
  fs::remove(location(*made.thumbnailPath));
  RepairReport report = LibraryRepairs(store()).repairMissingThumbnails();
  Attachment marked = reread(item).attachments.at(0);
  EXPECT_EQ(marked.error, kMissing);
  // The path stays in the record although the file is gone. Without it the next run could not tell
  // that the original has come back.
  EXPECT_EQ(marked.path, made.path);
  EXPECT_FALSE(fs::exists(location(*made.thumbnailPath)));
  EXPECT_EQ(report.missingOriginals, 1);
  EXPECT_EQ(report.thumbnailsMade, 0);

  // Puts a file back at the recorded path, as a restore from a backup would.
  test::writeJPEG(location(*made.path), 64, 48);
  report = LibraryRepairs(store()).repairMissingThumbnails();
  const Attachment back = reread(item).attachments.at(0);
  EXPECT_FALSE(back.error);
  EXPECT_TRUE(thumbnailIsJPEG(back));
  // One attachment counts twice here: its original is back, and its thumbnail, whose file was
  // still gone, is made again.
  EXPECT_EQ(report.restoredOriginals, 1);
  EXPECT_EQ(report.thumbnailsMade, 1);
  EXPECT_EQ(report.missingOriginals, 0);
}

TEST_F(RepairsTest, PlainFilesWithPictureNamesBecomeImagesWithThumbnails) {
  LibraryItem item = test::sampleItem("url:https://example.com/a", "Files");
  const std::string png = "originals/" + item.id + "/photo.png";
  const std::string pdf = "originals/" + item.id + "/notes.pdf";
  // The files are real ones, because the repair goes on to read the PNG and make a thumbnail from
  // it.
  test::writePNG(location(png), 40, 30);
  test::writePDF(location(pdf), 200, 300);
  item.attachments = {Attachment(MediaKind::file, AssetRole::original, "photo.png", png, {}),
                      Attachment(MediaKind::file, AssetRole::original, "notes.pdf", pdf, {})};
  item = saved(item);

  const RepairReport report = LibraryRepairs(store()).repairMissingThumbnails();

  const LibraryItem stored = reread(item);
  // The name ending in .png turns the file into an image, and in the same run it gets a thumbnail.
  // The PDF stays a file without one, which is not counted as a failure.
  EXPECT_EQ(stored.attachments[0].kind, MediaKind::image);
  EXPECT_TRUE(thumbnailIsJPEG(stored.attachments[0]));
  EXPECT_EQ(stored.attachments[1].kind, MediaKind::file);
  EXPECT_FALSE(stored.attachments[1].thumbnailPath);
  EXPECT_EQ(report.correctedKinds, 1);
  EXPECT_EQ(report.thumbnailsMade, 1);
}

// One row of the planning test: the state of a single attachment, followed by the plan expected
// for it.
struct PlanCase {
  const char* name;
  MediaKind kind;
  std::string filename;
  // Both fields share these states: no path at all, a path with its file, a path whose file is
  // absent, and a path that leads out of the library.
  enum { none, exists, gone, escapes } original, thumbnail;
  std::optional<std::string> error;
  // When false, no plan may be made and the expectations below are not looked at.
  bool planned;
  MediaKind plannedKind;
  std::optional<std::string> plannedError;
  bool regenerate;
};

TEST_F(RepairsTest, PlanningFollowsEachAttachmentsFiles) {
  const std::string otherError = "Preview unavailable: Could not create a thumbnail.";
  // A plan is expected when the kind, the error or the thumbnail has to change. A missing original
  // is marked but asks for no thumbnail, as there is nothing to make it from. A file named as a
  // video changes its kind, and asks for a thumbnail just when it has none.
  const PlanCase cases[] = {
      {"no path", MediaKind::image, "a.jpg", PlanCase::none, PlanCase::none, std::nullopt, false,
       MediaKind::image, std::nullopt, false},
      {"original gone", MediaKind::image, "a.jpg", PlanCase::gone, PlanCase::exists, std::nullopt,
       true, MediaKind::image, kMissing, false},
      {"original outside the library", MediaKind::image, "a.jpg", PlanCase::escapes, PlanCase::none,
       std::nullopt, true, MediaKind::image, kMissing, false},
      {"all in place", MediaKind::image, "a.jpg", PlanCase::exists, PlanCase::exists, std::nullopt,
       false, MediaKind::image, std::nullopt, false},
      {"marked missing, back", MediaKind::image, "a.jpg", PlanCase::exists, PlanCase::exists,
       kMissing, true, MediaKind::image, std::nullopt, false},
      {"other error kept", MediaKind::image, "a.jpg", PlanCase::exists, PlanCase::none, otherError,
       true, MediaKind::image, otherError, true},
      {"thumbnail file gone", MediaKind::gif, "a.gif", PlanCase::exists, PlanCase::gone,
       std::nullopt, true, MediaKind::gif, std::nullopt, true},
      {"thumbnail outside the library", MediaKind::video, "a.mp4", PlanCase::exists,
       PlanCase::escapes, std::nullopt, true, MediaKind::video, std::nullopt, true},
      {"file named as a video", MediaKind::file, "Clip.MOV", PlanCase::exists, PlanCase::exists,
       std::nullopt, true, MediaKind::video, std::nullopt, false},
      {"file named as a video, no thumbnail", MediaKind::file, "clip.mp4", PlanCase::exists,
       PlanCase::none, std::nullopt, true, MediaKind::video, std::nullopt, true},
      {"pdf stays a file", MediaKind::file, "notes.pdf", PlanCase::exists, PlanCase::none,
       std::nullopt, false, MediaKind::file, std::nullopt, false},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The items are not saved: plannedRepairs works on the items it is given and looks only at
    // their files.
    LibraryItem item = test::sampleItem("url:https://example.com/" + std::string(c.name));
    Attachment attachment(c.kind, AssetRole::original, c.filename, std::nullopt, std::nullopt);
    attachment.error = c.error;
    // The enum has no name, hence the decltype. The branches spell out the same optional type
    // because the return type of a lambda is deduced and all returns must agree. Just the exists
    // state writes a file.
    const auto file = [&](decltype(c.original) state, const std::string& relative) {
      switch (state) {
        case PlanCase::none:
          return std::optional<std::string>();
        case PlanCase::exists:
          return std::optional<std::string>(placeholder(relative));
        case PlanCase::gone:
          return std::optional<std::string>(relative);
        case PlanCase::escapes:
          // The leading "../" makes the path climb out of the library. The plan then treats it
          // like a file that is gone.
          return std::optional<std::string>("../" + relative);
      }
      return std::optional<std::string>();
    };
    attachment.path = file(c.original, "originals/" + item.id + "/" + c.filename);
    attachment.thumbnailPath = file(c.thumbnail, "thumbnails/" + item.id + "/" + attachment.id);
    item.attachments = {attachment};

    const std::vector<RepairPlan> plans = plannedRepairs({item}, store().paths());

    ASSERT_EQ(plans.size(), c.planned ? 1u : 0u);
    if (!c.planned) continue;
    EXPECT_EQ(plans[0].id, item.id);
    ASSERT_EQ(plans[0].attachments.size(), 1u);
    EXPECT_EQ(plans[0].attachments[0].kind, c.plannedKind);
    EXPECT_EQ(plans[0].attachments[0].error, c.plannedError);
    // The list holds indexes into the plan's attachments, and with one attachment it is either {0}
    // or empty.
    EXPECT_EQ(plans[0].regenerate,
              c.regenerate ? std::vector<std::size_t>{0} : std::vector<std::size_t>{});
  }
}

TEST_F(RepairsTest, PlanListsEveryAttachmentToRegenerateInOrder) {
  LibraryItem item = test::sampleItem("url:https://example.com/a");
  LibraryItem bare = test::sampleItem("url:https://example.com/b");
  Attachment a = jpeg(item, "a.jpg"), b = jpeg(item, "b.jpg"), c = jpeg(item, "c.jpg");
  // Only b gets a thumbnail, so a and c at indexes 0 and 2 are the ones left to do.
  b.thumbnailPath = placeholder("thumbnails/" + item.id + "/" + b.id + ".jpg");
  item.attachments = {a, b, c};

  // The item without attachments comes first and yields no plan, so plans are not matched to items
  // by position; each carries the id of its item.
  const auto plans = plannedRepairs({bare, item}, store().paths());

  ASSERT_EQ(plans.size(), 1u);
  // The plan carries the full list, including b, which needs nothing. The indexes to regenerate
  // would point to the wrong attachments if it were left out.
  EXPECT_EQ(plans[0].attachments, item.attachments);
  EXPECT_EQ(plans[0].regenerate, (std::vector<std::size_t>{0, 2}));
}

TEST_F(RepairsTest, CancelledPlanningAppliesOnlyThePlansMadeBeforeIt) {
  std::vector<LibraryItem> items;
  for (int i = 0; i < 3; ++i) {
    LibraryItem item =
        test::sampleItem("url:https://example.com/" + std::to_string(i), "Item", 1000 + i);
    item.attachments = {jpeg(item)};
    items.push_back(saved(item));
  }

  std::stop_source stop;
  const RepairReport report = LibraryRepairs(store()).repairMissingThumbnails(
      stop.get_token(), [&](RepairPhase phase, std::size_t done, std::size_t) {
        // The stop is requested from inside the check of the first item, so it falls at a known
        // point. Planning ends there, but the plan already made is still applied.
        if (phase == RepairPhase::checking && done == 1) stop.request_stop();
      });

  EXPECT_TRUE(thumbnailIsJPEG(reread(items[0]).attachments.at(0)));
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    // The originals of these two are on disk and would have been given thumbnails, so an unchanged
    // record and an absent folder show that the stop held.
    EXPECT_EQ(reread(items[i]), items[i]);
    EXPECT_FALSE(fs::exists(location("thumbnails/" + items[i].id)));
  }
  EXPECT_EQ(report.itemsWritten, 1);

  std::stop_source stopped;
  stopped.request_stop();
  // With the stop requested beforehand no plan is made, although the copies in items were taken
  // before the repair and still lack their thumbnails.
  EXPECT_TRUE(plannedRepairs(items, store().paths(), stopped.get_token()).empty());
}

TEST_F(RepairsTest, VideoPosterStillsAreRetiredWithTheirFiles) {
  LibraryItem post = xPost("1");
  Attachment video(MediaKind::video, AssetRole::original, "v.mp4",
                   placeholder("originals/" + post.id + "/v.mp4"), "https://video.twimg.com/v.mp4");
  // The preview is known as a still by its role. The next one has the role of an original and is
  // known by the marker in its address.
  Attachment preview = remote(MediaKind::image, AssetRole::preview, "https://pbs.twimg.com/p.jpg");
  preview.path = placeholder("originals/" + post.id + "/preview.jpg");
  preview.thumbnailPath = placeholder("thumbnails/" + post.id + "/" + preview.id + ".jpg");
  Attachment thumb = remote(MediaKind::image, AssetRole::original,
                            "https://pbs.twimg.com/ext_tw_video_thumb/1/pu/img/a.jpg");
  thumb.path = placeholder("originals/" + post.id + "/a.jpg");
  // Only the remote address tells a still: a file path with the marker is not one.
  Attachment photo =
      remote(MediaKind::image, AssetRole::original, "https://pbs.twimg.com/media/B.jpg");
  photo.path = placeholder("originals/" + post.id + "/ext_tw_video_thumb/b.jpg");
  // The preview stands before the video, so finding it must not depend on the order of the
  // attachments.
  post.attachments = {preview, video, thumb, photo};
  post = saved(post);

  // A post whose video was never downloaded keeps its still.
  LibraryItem pending = xPost("2", 2000);
  pending.attachments = {
      remote(MediaKind::video, AssetRole::original, "https://video.twimg.com/2"),
      remote(MediaKind::image, AssetRole::preview, "https://pbs.twimg.com/2.jpg")};
  pending = saved(pending);
  // Only X posts are concerned.
  LibraryItem web = test::sampleItem("url:https://example.com/w", "Web", 3000);
  Attachment webVideo = video;
  webVideo.path = placeholder("originals/" + web.id + "/v.mp4");
  web.attachments = {webVideo, remote(MediaKind::image, AssetRole::preview, "https://e.com/p.jpg")};
  web = saved(web);

  // The result counts posts, not stills: two are removed from this one post.
  EXPECT_EQ(LibraryRepairs(store()).retireVideoPosterStills(), 1);

  // The video and the photo stay in their order. The files of the stills, original and thumbnail
  // alike, go with the record, while the photo's file stays in spite of its path.
  EXPECT_EQ(reread(post).attachments, (std::vector<Attachment>{video, photo}));
  EXPECT_FALSE(fs::exists(location(*preview.path)));
  EXPECT_FALSE(fs::exists(location(*preview.thumbnailPath)));
  EXPECT_FALSE(fs::exists(location(*thumb.path)));
  EXPECT_TRUE(fs::exists(location(*video.path)));
  EXPECT_TRUE(fs::exists(location(*photo.path)));
  // The still of the pending post is all there is to show until its video has a file.
  EXPECT_EQ(reread(pending), pending);
  EXPECT_EQ(reread(web), web);
}

TEST_F(RepairsTest, WebPOriginalLinksTurnIntoJPEGLinksFetchedAgain) {
  const std::string webp = "https://pbs.twimg.com/media/AAA?format=webp&name=orig";
  // The two parameters may come in either order. A link is changed when it asks for webp and orig
  // together, so the small one below is left alone.
  const std::string reordered = "https://pbs.twimg.com/media/BBB?name=orig&format=webp";
  const std::string small = "https://pbs.twimg.com/media/CCC?format=webp&name=small";
  LibraryItem post = xPost("10");
  Attachment a = remote(MediaKind::image, AssetRole::original, webp);
  // An error from the old address no longer applies once the link has changed, so it has to be
  // cleared.
  a.error = "Media download failed (HTTP 404).";
  Attachment b = remote(MediaKind::image, AssetRole::original, reordered);
  Attachment c = remote(MediaKind::image, AssetRole::original, small);
  post.attachments = {a, b, c};
  post = saved(post);

  // Without a source address there is nothing to capture again.
  LibraryItem unsourced = xPost("11", 2000);
  unsourced.sourceURL.reset();
  unsourced.attachments = {remote(MediaKind::image, AssetRole::original, webp)};
  unsourced = saved(unsourced);
  // The WebP copy is redundant beside a copy of the same photo with a file:
  // the filter drops it and no link is left to fix.
  LibraryItem covered = xPost("12", 3000);
  Attachment kept =
      remote(MediaKind::image, AssetRole::original, "https://pbs.twimg.com/media/AAA.jpg");
  kept.path = placeholder("originals/" + covered.id + "/AAA.jpg");
  covered.attachments = {remote(MediaKind::image, AssetRole::original, webp), kept};
  covered = saved(covered);
  // Only X posts are concerned.
  LibraryItem web = test::sampleItem("url:https://example.com/w", "Web", 4000);
  web.attachments = {remote(MediaKind::image, AssetRole::original, webp)};
  web = saved(web);

  // The result counts posts queued for another capture. The records of unsourced and covered
  // change as well but are not counted.
  EXPECT_EQ(LibraryRepairs(store()).repairXImageLinks(), 1);

  const LibraryItem stored = reread(post);
  ASSERT_EQ(stored.attachments.size(), 3u);
  EXPECT_EQ(stored.attachments[0].remoteURL,
            "https://pbs.twimg.com/media/AAA?format=jpg&name=orig");
  EXPECT_FALSE(stored.attachments[0].error);
  EXPECT_EQ(stored.attachments[1].remoteURL,
            "https://pbs.twimg.com/media/BBB?name=orig&format=jpg");
  EXPECT_EQ(stored.attachments[2].remoteURL, small);

  // The link is corrected even though the item cannot be queued.
  EXPECT_EQ(reread(unsourced).attachments.at(0).remoteURL,
            "https://pbs.twimg.com/media/AAA?format=jpg&name=orig");
  EXPECT_EQ(reread(covered).attachments, std::vector<Attachment>{kept});
  EXPECT_EQ(reread(web), web);

  // One capture of the post, asking for the corrected addresses.
  const std::optional<QueueEntry> queued = CaptureInbox(store()).claimNext();
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->payload.url, *post.sourceURL);
  EXPECT_EQ(queued->payload.postID, "10");
  EXPECT_EQ(queued->payload.partial, true);
  ASSERT_TRUE(queued->payload.media);
  // The capture asks for all three pictures in their order, including the small one whose link did
  // not change.
  std::vector<std::string> urls;
  for (const CaptureMedia& media : *queued->payload.media) urls.push_back(media.url);
  EXPECT_EQ(urls, (std::vector<std::string>{*stored.attachments[0].remoteURL,
                                            *stored.attachments[1].remoteURL, small}));
  // A second claim finds nothing, so neither the item without a source, nor the covered one, nor
  // the web item was queued.
  EXPECT_FALSE(CaptureInbox(store()).claimNext());
}

TEST_F(RepairsTest, RefusedRetryStopsTheLinkRepairAfterTheRecordIsWritten) {
  const std::string webp = "https://pbs.twimg.com/media/AAA?format=webp&name=orig";
  LibraryItem refused = xPost("30");
  // A capture may not carry remote-only media, so its retry is refused.
  refused.attachments = {remote(MediaKind::image, AssetRole::original, webp),
                         remote(MediaKind::image, AssetRole::remote, "https://e.com/r.jpg")};
  refused = saved(refused);
  LibraryItem later = xPost("31", 2000);
  later.attachments = {remote(MediaKind::image, AssetRole::original, webp)};
  later = saved(later);

  // Written as try and catch because the message matters as well as the error; ADD_FAILURE covers
  // the case that nothing is thrown.
  try {
    LibraryRepairs(store()).repairXImageLinks();
    ADD_FAILURE() << "no error";
  } catch (const StowletError& error) {
    EXPECT_STREQ(error.what(), "Unsupported capture media role.");
  }
  // The corrected link is stored before the retry is queued, so it outlives the refusal.
  EXPECT_EQ(reread(refused).attachments.at(0).remoteURL,
            "https://pbs.twimg.com/media/AAA?format=jpg&name=orig");
  // The error ends the whole run: the later post still has its old link, and nothing is in the
  // queue.
  EXPECT_EQ(reread(later), later);
  EXPECT_EQ(CaptureInbox(store()).queueStatus().queued, 0);
}

TEST_F(RepairsTest, RepairRunsTheRecordRepairsBeforeItPlans) {
  LibraryItem post = xPost("20");
  Attachment video(MediaKind::video, AssetRole::original, "v.mp4",
                   placeholder("originals/" + post.id + "/v.mp4"), "https://video.twimg.com/v.mp4");
  // The video has both its original and its thumbnail, so planning finds nothing to do for it once
  // the still is gone.
  video.thumbnailPath = placeholder("thumbnails/" + post.id + "/" + video.id + ".jpg");
  Attachment still = remote(MediaKind::image, AssetRole::preview, "https://pbs.twimg.com/s.jpg");
  still.path = placeholder("originals/" + post.id + "/s.jpg");
  post.attachments = {video, still};
  post = saved(post);
  LibraryItem linked = xPost("21", 2000);
  // This picture has no path, so planning skips it and just the link repair concerns it.
  linked.attachments = {remote(MediaKind::image, AssetRole::original,
                               "https://pbs.twimg.com/media/Z?format=webp&name=orig")};
  linked = saved(linked);

  const RepairReport report = LibraryRepairs(store()).repairMissingThumbnails();

  // Had the still been planned first, its placeholder would have failed to
  // make a thumbnail and the item would have been written with it.
  EXPECT_EQ(reread(post).attachments, std::vector<Attachment>{video});
  EXPECT_EQ(report.retiredStills, 1);
  EXPECT_EQ(report.refetchedItems, 1);
  // The writes of the record repairs are reported in their own counts; itemsWritten counts those
  // that apply a plan, and here there is none.
  EXPECT_EQ(report.itemsWritten, 0);
  EXPECT_EQ(report.thumbnailFailures, 0);
  EXPECT_EQ(CaptureInbox(store()).queueStatus().queued, 1);
}

}  // namespace
}  // namespace stowlet
