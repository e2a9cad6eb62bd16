/*
 * Fills a new library with five fixed items, so that command tests can rely on known ids, times
 * and texts. The collection is made first, since two items carry its id. Each item is then built
 * in memory, its files are written below the library folder where it has any, and all five are
 * stored in one loop at the end.
 */
#include "SeededLibrary.h"

#include <gtest/gtest.h>

#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "library/CollectionEdits.h"
#include "support/SampleMedia.h"

namespace stowlet::test {
namespace {

// The id and capture time are set after construction so that they are the same in every run and
// tests can name them.
LibraryItem item(const std::string& id, const std::string& key, SourceKind source,
                 const std::string& title, double capturedAt) {
  LibraryItem made(key, source, title);
  made.id = id;
  made.capturedAt = capturedAt;
  return made;
}

}  // namespace

// root is built from dir, which the struct declares first and which is therefore ready.
SeededLibrary::SeededLibrary() : root(dir / "library") {
  LibraryStore store(root);
  tripsID = CollectionEdits(store).createCollection("Trips").id;

  // Capture times rise by 100'000 from item to item, so the order from oldest to newest is link,
  // photo, file, trashed, video.
  LibraryItem link = item(kLinkID, "url:https://example.com/red-car", SourceKind::web,
                          "Red car review", 1'700'000'000);
  link.sourceURL = "https://example.com/red-car";
  link.text = "A long look at a red car.";
  link.tags = {"cars"};
  link.collectionIDs = {tripsID};

  LibraryItem photo = item(kPhotoID, "x:200", SourceKind::x, "", 1'700'100'000);
  photo.sourceURL = "https://x.com/someone/status/200";
  photo.postID = "200";
  photo.handle = "someone";
  photo.author = "Some One";
  photo.text = "A red bicycle\nby the sea";
  photo.isFavourite = true;
  photo.collectionIDs = {tripsID};
  // The attachment's path is relative to the library folder, and the picture is written there
  // under root.
  Attachment picture(MediaKind::image, AssetRole::original, "bike.jpg",
                     "originals/" + kPhotoID + "/bike.jpg", "https://pbs.twimg.com/media/bike.jpg");
  // These numbers are fixed values for the record, not measured from the 64 by 48 picture written
  // below.
  picture.width = 640;
  picture.height = 480;
  picture.byteCount = 1'500'000;
  photo.attachments = {picture};
  writeJPEG(root / *picture.path, 64, 48);

  LibraryItem file =
      item(kFileID, "file:" + std::string(64, 'a'), SourceKind::local, "Manual", 1'700'200'000);
  Attachment pdf(MediaKind::file, AssetRole::original, "Manual.pdf",
                 "originals/" + kFileID + "/manual.pdf", std::nullopt);
  file.attachments = {pdf};
  writePDF(root / *pdf.path, 200, 300);

  LibraryItem trashed = item(kTrashedID, "x:400", SourceKind::x, "", 1'700'300'000);
  trashed.sourceURL = "https://x.com/other/status/400";
  trashed.postID = "400";
  trashed.handle = "other";
  trashed.text = "Just words";
  trashed.trashedAt = 1'700'350'000;

  LibraryItem video = item(kVideoID, "x:500", SourceKind::x, "Clip", 1'700'400'000);
  video.sourceURL = "https://x.com/someone/status/500";
  video.postID = "500";
  video.handle = "someone";
  video.boardHiddenAt = 1'700'450'000;
  // The clip has no path, only its remote address and an error, so it stands for media that never
  // reached the disk.
  Attachment clip(MediaKind::video, AssetRole::original, "clip.mp4", std::nullopt,
                  "https://video.twimg.com/clip.mp4");
  clip.error = "Media download failed (HTTP 404).";
  video.attachments = {clip};
  video.isPartial = true;
  video.captureNote = "Some media could not be downloaded.";

  // EXPECT_TRUE is used because ASSERT_TRUE returns from the function, which a constructor does
  // not allow.
  for (const LibraryItem& seeded : {link, photo, file, trashed, video}) {
    EXPECT_TRUE(store.persist(seeded, true)) << seeded.id;
  }
}

}  // namespace stowlet::test
