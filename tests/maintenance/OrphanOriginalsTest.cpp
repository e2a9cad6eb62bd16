// Unreferenced originals: found and removed only when no item refers to them
// and they are older than the safe age. The fixture's clock is moved past the
// files' change times to make them old.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "database/LibraryStore.h"
#include "maintenance/OrphanOriginals.h"
#include "support/LibraryFixture.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

// Being a LibraryFixture itself, the test reaches the store, the root and the clock directly. The
// scan takes the time from that clock, so moving it ages the files without touching them.
class OrphanOriginalsTest : public ::testing::Test, public test::LibraryFixture {
 protected:
  // Hands its argument back, so that a file can be written in the same expression that records its
  // path.
  std::string placed(const std::string& relative) {
    test::writeFile(store().paths().resolve(relative), "bytes of " + relative);
    return relative;
  }
  bool present(const std::string& relative) { return fs::exists(root() / relative); }
  // Counts from the real time and not from the clock's last value, so two calls do not add up. The
  // clock moves because a program cannot simply set a file's change time back.
  void ageBy(double seconds) { clock.time = static_cast<double>(std::time(nullptr)) + seconds; }
};

TEST_F(OrphanOriginalsTest, OnlyOldFilesNoItemRefersToAreRemoved) {
  LibraryItem post = test::sampleItem("x:1", "Post");
  post.attachments.emplace_back(MediaKind::image, AssetRole::original, "a.jpg",
                                placed("originals/" + post.id + "/a.jpg"), std::nullopt);
  // A stored path spelled differently still names its file.
  post.attachments.emplace_back(MediaKind::image, AssetRole::original, "b.jpg",
                                "originals/./" + post.id + "//b.jpg", std::nullopt);
  placed("originals/" + post.id + "/b.jpg");
  // The avatars of the post, of the quoted post and of a post in the thread are files named
  // outside the attachments. A scan that missed one of these places would delete a picture still
  // in use.
  post.avatarPath = placed("originals/" + post.id + "/avatar.jpg");
  PostContext quoted;
  quoted.avatarPath = placed("originals/" + post.id + "/quoted.jpg");
  post.quotedPost = quoted;
  PostContext earlier;
  earlier.avatarPath = placed("originals/" + post.id + "/thread.jpg");
  post.thread = {earlier};
  LibraryItem trashed = test::sampleItem("url:https://example.com/t", "Trashed");
  // An item in the trash still has its record, so its original counts as referred to.
  trashed.trashedAt = 5;
  trashed.attachments.emplace_back(MediaKind::file, AssetRole::original, "t.pdf",
                                   placed("originals/" + trashed.id + "/t.pdf"), std::nullopt);
  ASSERT_TRUE(store().persist(post, true));
  ASSERT_TRUE(store().persist(trashed, true));
  // One orphan lies in the folder of a living item and the other in a folder without one, so a
  // check by folder name would miss the first.
  const std::string leftover = placed("originals/" + post.id + "/killed.jpg");
  const std::string lonely = placed("originals/NO-ITEM/x.mp4");
  // A scan that followed or counted links would report a third file here.
  fs::create_symlink(root() / leftover, root() / "originals/link.jpg");

  ageBy(0);
  OrphanScan young = OrphanOriginals(store()).remove();
  EXPECT_TRUE(young.files.empty());
  EXPECT_EQ(young.recent, 2);
  EXPECT_TRUE(present(leftover));

  // std::time gives whole seconds, so going a minute over the limit keeps rounding out of the
  // result.
  ageBy(OrphanOriginals::kSafeAge + 60);
  const OrphanScan found = OrphanOriginals(store()).scan();
  EXPECT_EQ(found.recent, 0);
  // Stops here on a wrong count, before anything is removed at this age.
  ASSERT_EQ(found.files.size(), 2u);
  EXPECT_GT(found.bytes, 0);
  EXPECT_TRUE(present(leftover)) << "a scan removes nothing";

  const OrphanScan removed = OrphanOriginals(store()).remove();
  // The order in which files are found is not part of the test, so both lists are sorted before
  // they are compared.
  std::vector<std::string> files = removed.files;
  std::sort(files.begin(), files.end());
  std::vector<std::string> expected{leftover, lonely};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
  // The scan foretells exactly what the removal frees.
  EXPECT_EQ(removed.bytes, found.bytes);
  EXPECT_FALSE(present(leftover));
  EXPECT_FALSE(present(lonely));
  for (const char* name : {"a.jpg", "b.jpg", "avatar.jpg", "quoted.jpg", "thread.jpg"}) {
    EXPECT_TRUE(present("originals/" + post.id + "/" + name)) << name;
  }
  EXPECT_TRUE(present("originals/" + trashed.id + "/t.pdf"));
  // The link's target has been removed by now, so exists would say no; is_symlink looks at the
  // link itself.
  EXPECT_TRUE(fs::is_symlink(root() / "originals/link.jpg")) << "links are not followed";
  EXPECT_TRUE(OrphanOriginals(store()).scan().files.empty());
}

TEST_F(OrphanOriginalsTest, ThumbnailsAndPreviewsNoItemRefersToAreRemovedToo) {
  LibraryItem post = test::sampleItem("x:1", "Post");
  // The reference can be used to the end of the test, as no further attachment is added.
  Attachment& photo =
      post.attachments.emplace_back(MediaKind::image, AssetRole::original, "a.jpg",
                                    placed("originals/" + post.id + "/a.jpg"), std::nullopt);
  photo.thumbnailPath = placed("thumbnails/" + post.id + "/" + photo.id + ".jpg");
  // An avatar may be stored beside the previews; it is referred to there.
  post.avatarPath = placed("previews/" + post.id + "/avatar.jpg");
  ASSERT_TRUE(store().persist(post, true));
  // A thumbnail of an attachment the item no longer has, and the files of
  // an item that was never recorded.
  const std::vector<std::string> orphans = {
      placed("thumbnails/" + post.id + "/REPLACED.jpg"), placed("thumbnails/GONE/1.jpg"),
      placed("previews/GONE/page.png"), placed("originals/GONE/x.jpg")};

  ageBy(0);
  const OrphanScan young = OrphanOriginals(store()).remove();
  EXPECT_TRUE(young.files.empty());
  // Young files are named as well as counted, and they must be the very ones that the later run
  // removes.
  std::vector<std::string> recent = young.recentFiles;
  std::sort(recent.begin(), recent.end());
  std::vector<std::string> expected = orphans;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(recent, expected);
  EXPECT_EQ(young.recent, 4);

  ageBy(OrphanOriginals::kSafeAge + 60);
  const OrphanScan removed = OrphanOriginals(store()).remove();
  std::vector<std::string> files = removed.files;
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, expected);
  EXPECT_TRUE(removed.recentFiles.empty());
  for (const std::string& orphan : orphans) EXPECT_FALSE(present(orphan)) << orphan;
  // These three are as old as the orphans by now and stay because the item names them.
  EXPECT_TRUE(present(*photo.path));
  EXPECT_TRUE(present(*photo.thumbnailPath));
  EXPECT_TRUE(present(*post.avatarPath));
}

TEST_F(OrphanOriginalsTest, AFileLinkedInJustNowIsYoungWhateverItsModificationTime) {
  const std::string old = placed("originals/A/old.jpg");
  ageBy(OrphanOriginals::kSafeAge + 60);
  // A new link changes the file's change time, as an import's link does.
  fs::create_directories(root() / "originals/B");
  // Both names lead to one file with one change time, so linking makes old.jpg young as well.
  fs::create_hard_link(root() / old, root() / "originals/B/linked.jpg");
  // At half the safe age, the file is still within the limit under either name.
  clock.time = static_cast<double>(std::time(nullptr)) + OrphanOriginals::kSafeAge / 2;
  const OrphanScan scan = OrphanOriginals(store()).remove();
  EXPECT_TRUE(scan.files.empty());
  // Two names are counted, though there is one file behind them.
  EXPECT_EQ(scan.recent, 2);
  EXPECT_TRUE(present("originals/B/linked.jpg"));
}

}  // namespace
}  // namespace stowlet
