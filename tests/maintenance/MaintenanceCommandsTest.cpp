/*
 * Runs the built stowlet command on a library in a temporary folder and checks what it prints and
 * what it leaves on disk. The tests fill the library through LibraryStore, close the store at the
 * end of a block and then start the command, which works from what lies in the folder. Repair
 * reports are compared word for word, so their counts and their singular and plural forms are
 * tested too. The usage report is searched for lines and then read as JSON, since some of its
 * sizes depend on the machine.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "items/LibraryItem.h"
#include "support/SampleMedia.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

class MaintenanceCommandsTest : public ::testing::Test {
 protected:
  // The environment variable points the command at this test's library, and the quotes keep a path
  // with spaces in one piece. The error stream is thrown away, so an exact comparison sees
  // standard output alone.
  std::string stowlet(const std::string& arguments) {
    return test::runCommand("STOWLET_LIBRARY_PATH='" + root.string() + "' " +
                            test::builtExecutable("cli/stowlet").string() + " " + arguments +
                            " 2>/dev/null");
  }

  // Comes before root, which is built from it.
  test::TempDir dir;
  fs::path root = dir / "library";
};

TEST_F(MaintenanceCommandsTest, RepairReportsWhatItChanged) {
  { LibraryStore store(root); }
  EXPECT_EQ(stowlet("repair"), "Nothing needed repair.\n");

  std::string photoThumbnail;
  {
    LibraryStore store(root);
    LibraryItem item("url:https://example.com/a", SourceKind::web, "Photo");
    // A picture recorded under the wrong kind and without a thumbnail: it accounts for the one
    // kind corrected and the one thumbnail made.
    Attachment photo(MediaKind::file, AssetRole::original, "photo.jpg",
                     "originals/" + item.id + "/photo.jpg", std::nullopt);
    // This has to be a real picture, as the thumbnail is made from it.
    test::writeJPEG(store.paths().resolve(*photo.path), 32, 32);
    // Recorded but never written to disk, which gives the one original missing. It is not counted
    // among the thumbnails that could not be made.
    Attachment lost(MediaKind::image, AssetRole::original, "lost.jpg",
                    "originals/" + item.id + "/lost.jpg", std::nullopt);
    item.attachments = {photo, lost};
    ASSERT_TRUE(store.persist(item, true));
    // The thumbnail is named after the attachment's id and not its file name, so the path is known
    // before repair makes the file.
    photoThumbnail = "thumbnails/" + item.id + "/" + photo.id + ".jpg";
  }

  EXPECT_EQ(stowlet("repair"),
            "1 item repaired: 1 thumbnail made, 0 could not be made, 1 original missing, 0 back, "
            "1 file kind corrected.\n");
  EXPECT_TRUE(fs::exists(root / photoThumbnail));

  // Removing the thumbnail first makes sure that the one found afterwards is new. The lost
  // original is counted again, as nothing has brought it back.
  fs::remove(root / photoThumbnail);
  EXPECT_EQ(stowlet("repair --thumbnails"),
            "Thumbnails made anew for 1 item: 1 made, 0 could not be made, 1 original missing.\n");
  // The name of the libvips loader tells the format from the file's content, so a file that merely
  // ends in .jpg would not pass.
  EXPECT_EQ(test::decodeImage(root / photoThumbnail).loader, "VipsForeignLoadJpegFile");
}

TEST_F(MaintenanceCommandsTest, RepairTellsOfOriginalsNoItemRefersToAndKeepsNewOnes) {
  std::string referenced;
  {
    LibraryStore store(root);
    LibraryItem item("url:https://example.com/a", SourceKind::web, "Notes");
    // A text file recorded as a file, with its original in place, leaves repair nothing to
    // correct, so the report speaks of the extra file alone.
    item.attachments.emplace_back(MediaKind::file, AssetRole::original, "notes.txt",
                                  "originals/" + item.id + "/notes.txt", std::nullopt);
    referenced = *item.attachments.front().path;
    test::writeFile(root / referenced, "kept");
    ASSERT_TRUE(store.persist(item, true));
  }
  // Just written, as by a processor about to record it.
  test::writeFile(root / "originals/B/unrecorded.jpg", "new");

  EXPECT_EQ(stowlet("repair"),
            "Nothing needed repair.\n1 newer original that no item refers to yet, less than an "
            "hour old, is left alone.\n");
  // Asking for orphans to be removed makes no difference to a file this young: it is counted and
  // stays.
  EXPECT_EQ(stowlet("repair --orphans"),
            "No original, thumbnail or preview was left without an item.\n1 newer original that "
            "no item refers to yet, less than an hour old, is left alone.\n");
  EXPECT_TRUE(fs::exists(root / "originals/B/unrecorded.jpg"));
  EXPECT_TRUE(fs::exists(root / referenced));
}

TEST_F(MaintenanceCommandsTest, RepairTellsOfThumbnailsAndPreviewsNoItemRefersTo) {
  std::string thumbnail;
  {
    LibraryStore store(root);
    LibraryItem item("url:https://example.com/a", SourceKind::web, "Photo");
    // The reference stays valid because no other attachment is added after this one.
    Attachment& photo =
        item.attachments.emplace_back(MediaKind::image, AssetRole::original, "a.jpg",
                                      "originals/" + item.id + "/a.jpg", std::nullopt);
    photo.thumbnailPath = thumbnail = "thumbnails/" + item.id + "/" + photo.id + ".jpg";
    // Neither file is a real picture; with both in place, repair still has nothing to do for this
    // item.
    test::writeFile(root / *photo.path, "photo");
    test::writeFile(root / thumbnail, "thumbnail");
    ASSERT_TRUE(store.persist(item, true));
  }
  // What a processor killed after making them leaves: nobody records these.
  test::writeFile(root / "thumbnails/GONE/1.jpg", "thumbnail");
  test::writeFile(root / "thumbnails/GONE/2.jpg", "thumbnail");
  test::writeFile(root / "previews/GONE/page.png", "preview");

  // The same sentence ends both reports. It joins the kinds that were found, two thumbnails and
  // one preview, and does not mention originals, of which none is left over.
  const std::string young =
      "2 newer thumbnails and 1 newer preview that no item refers to yet, less than an hour "
      "old, are left alone.\n";
  EXPECT_EQ(stowlet("repair"), "Nothing needed repair.\n" + young);
  EXPECT_EQ(stowlet("repair --orphans"),
            "No original, thumbnail or preview was left without an item.\n" + young);
  EXPECT_TRUE(fs::exists(root / "thumbnails/GONE/1.jpg"));
  EXPECT_TRUE(fs::exists(root / thumbnail));
}

TEST_F(MaintenanceCommandsTest, UsageShowsSpaceByKindInDecimalUnits) {
  { LibraryStore store(root); }
  // No item refers to these files, and usage counts them all the same. Its units are decimal:
  // 1,500,000 bytes read as 1.5 MB, where units of 1024 would give 1.4.
  test::writeRandomBytes(root / "originals/A/photo.jpg", 1'500'000);
  test::writeRandomBytes(root / "originals/A/clip.mp4", 2'400'000);

  const std::string output = stowlet("usage");

  EXPECT_NE(output.find("Photos: 1.5 MB (1 file)\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Videos: 2.4 MB (1 file)\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Other files: 0 bytes (0 files)\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Library data: "), std::string::npos) << output;
  EXPECT_NE(output.find("Total: "), std::string::npos) << output;
  EXPECT_NE(output.find("Disk capacity: "), std::string::npos) << output;
  EXPECT_EQ(output.find("Disk capacity: unknown"), std::string::npos) << output;

  const nlohmann::json usage = nlohmann::json::parse(stowlet("usage --json"));
  // Space is counted as allocated on disk, which is what deleting gives back.
  const auto allocated = [](const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    // st_blocks counts units of 512 bytes, whatever block size the file system uses. With blocks
    // of 4096, a file of 1,500,000 bytes takes 367 of them, which is 2936 units or 1,503,232
    // bytes.
    return static_cast<std::int64_t>(info.st_blocks) * 512;
  };
  const std::int64_t photos = allocated(root / "originals/A/photo.jpg");
  const std::int64_t videos = allocated(root / "originals/A/clip.mp4");
  EXPECT_GE(photos, 1'500'000);
  EXPECT_GE(videos, 2'400'000);
  EXPECT_EQ(usage["photos"], photos);
  EXPECT_EQ(usage["photoCount"], 1);
  EXPECT_EQ(usage["videos"], videos);
  EXPECT_EQ(usage["videoCount"], 1);
  EXPECT_EQ(usage["files"], 0);
  EXPECT_EQ(usage["fileCount"], 0);
  // Above zero even without items, since the library's own data takes space.
  EXPECT_GT(usage["library"].get<std::int64_t>(), 0);
  // The parts must add up with nothing counted twice; other files are zero here and can be left
  // out of the sum.
  EXPECT_EQ(usage["total"].get<std::int64_t>(),
            photos + videos + usage["library"].get<std::int64_t>());
  EXPECT_GT(usage["diskCapacity"].get<std::uint64_t>(), 0u);
}

}  // namespace
}  // namespace stowlet
