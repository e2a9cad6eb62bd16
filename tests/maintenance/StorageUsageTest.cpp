/*
 * Checks how a library's disk space is divided into photos, videos, other files and the library's
 * own data, and how the size of its volume is read. The tests build a folder tree, measure the
 * same files independently with lstat, and compare the result with what `storageUsage` returns.
 * Some open a LibraryStore, so that a real database is present; others need only LibraryPaths and
 * the folders. Expected values are measured at run time because allocated space depends on the
 * file system.
 */
#include "maintenance/StorageUsage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "support/SampleMedia.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace stowlet {

// Googletest finds this through the namespace of its argument, so it must stay outside the unnamed
// namespace below. Without it a failed comparison would print raw bytes.
void PrintTo(const StorageUsage& u, std::ostream* out) {
  *out << "{photos " << u.photos << " (" << u.photoCount << "), videos " << u.videos << " ("
       << u.videoCount << "), files " << u.files << " (" << u.fileCount << "), library "
       << u.library << "}";
}

namespace {

// Space the file system has allocated to a file, as `du` counts it.
std::int64_t allocated(const fs::path& file) {
  struct stat info {};
  // Throwing keeps a missing file from passing as one that takes no space. lstat measures a link
  // itself rather than its target.
  if (::lstat(file.c_str(), &info) != 0) throw std::runtime_error("no file " + file.string());
  return static_cast<std::int64_t>(info.st_blocks) * 512;
}

std::int64_t allocated(const std::vector<fs::path>& files) {
  std::int64_t sum = 0;
  for (const auto& file : files) sum += allocated(file);
  return sum;
}

// The database and the companion files SQLite keeps beside it.
std::vector<fs::path> databaseFiles(const fs::path& root) {
  std::vector<fs::path> files;
  // SQLite creates the -wal and -shm files only in write-ahead mode and normally deletes them when
  // the last connection closes. Whatever exists at the time of the call is listed, so callers take
  // the list while the store is open.
  for (const char* name : {"library.sqlite", "library.sqlite-wal", "library.sqlite-shm"}) {
    if (fs::exists(root / name)) files.push_back(root / name);
  }
  return files;
}

class StorageUsageTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path root = dir / "Library.stowlet";
};

TEST_F(StorageUsageTest, EmptyLibraryCountsOnlyTheDatabase) {
  LibraryStore store(root);
  const std::vector<fs::path> database = databaseFiles(root);
  ASSERT_FALSE(database.empty());
  StorageUsage expected;
  // `expected` leaves the other fields at their defaults, so the comparison also demands that no
  // original is counted.
  expected.library = allocated(database);
  EXPECT_GT(expected.library, 0);
  EXPECT_EQ(storageUsage(store.paths()), expected);
}

TEST_F(StorageUsageTest, OriginalsAreClassifiedByNameAndEverythingElseIsLibrary) {
  LibraryStore store(root);
  const LibraryPaths& paths = store.paths();
  const fs::path originals = root / "originals";
  test::writeJPEG(originals / "I1" / "A.jpg", 64, 48);
  // The upper-case extension must be recognised too, and an animated GIF counts as a photo, not as
  // a video.
  test::writeAnimatedGIF(originals / "I1" / "B.GIF", 16, 16, {{255, 0, 0}, {0, 0, 255}});
  test::writeRandomBytes(originals / "I2" / "C.mov", 20000);
  test::writeRandomBytes(originals / "I2" / "D.webm", 70000);
  test::writePDF(originals / "I3" / "E.pdf", 595, 842);
  test::writeZip(originals / "I3" / "F.zip", {{"notes.txt", "hello"}});
  // A name without an extension falls under other files.
  test::writeRandomBytes(originals / "I3" / "no-extension", 3000);
  // Everything here belongs to the library's share, including an unknown hidden file and a staging
  // file. The order matters: the first two entries are written as pictures below and the loop
  // fills the rest from index 2.
  const std::vector<fs::path> elsewhere = {
      root / "thumbnails" / "I1" / "A.jpg",
      root / "previews" / "I1" / "page.png",
      root / "staging" / "0F6A7B42-4C1E-4F57-9D0A-6E1C2B3A4D5E",
      root / ".hidden-settings",
      root / "originals-notes.txt",  // beside the folder, not inside it
  };
  test::writeJPEG(elsewhere[0], 32, 24);
  test::writePNG(elsewhere[1], 32, 24);
  for (std::size_t i = 2; i < elsewhere.size(); ++i) test::writeRandomBytes(elsewhere[i], 5000);

  // Links are not counted and not followed.
  test::writeRandomBytes(dir / "outside" / "big.mp4", 200000);
  // One link to a file and one to a folder inside the originals, then one among the thumbnails.
  // Following any of them would add the 200,000 bytes of big.mp4 to a sum.
  fs::create_symlink(dir / "outside" / "big.mp4", originals / "I2" / "link.mp4");
  fs::create_directory_symlink(dir / "outside", originals / "I4");
  fs::create_symlink(dir / "outside" / "big.mp4", root / "thumbnails" / "link.jpg");

  const StorageUsage usage = storageUsage(paths);
  StorageUsage expected;
  expected.photos = allocated({originals / "I1" / "A.jpg", originals / "I1" / "B.GIF"});
  expected.photoCount = 2;
  expected.videos = allocated({originals / "I2" / "C.mov", originals / "I2" / "D.webm"});
  expected.videoCount = 2;
  expected.files = allocated(
      {originals / "I3" / "E.pdf", originals / "I3" / "F.zip", originals / "I3" / "no-extension"});
  expected.fileCount = 3;
  // The store is still open here, so the database's companion files are part of both measurements.
  expected.library = allocated(elsewhere) + allocated(databaseFiles(root));
  EXPECT_EQ(usage, expected);
  EXPECT_EQ(usage.total(), expected.photos + expected.videos + expected.files + expected.library);
}

TEST_F(StorageUsageTest, AllocatedSpaceIsCountedNotTheLength) {
  LibraryPaths paths(root);
  // One byte takes a whole block; a sparse file of 8 MiB takes next to none.
  test::writeFile(root / "originals" / "I" / "tiny.png", "x");
  const fs::path sparse = root / "originals" / "I" / "sparse.mp4";
  test::writeFile(sparse, "");
  // Extends the empty file to 8,388,608 bytes without writing data, so the length grows while
  // hardly any blocks are allocated.
  fs::resize_file(sparse, 8 << 20);
  const StorageUsage usage = storageUsage(paths);
  EXPECT_EQ(usage.photos, allocated(root / "originals" / "I" / "tiny.png"));
  // The length is 1, so a larger number can only be allocated space. The sparse video below checks
  // the opposite direction, where the allocation is smaller than the length.
  EXPECT_GT(usage.photos, 1);
  EXPECT_EQ(usage.videos, allocated(sparse));
  EXPECT_LT(usage.videos, 8 << 20);
  EXPECT_EQ(usage.photoCount, 1);
  EXPECT_EQ(usage.videoCount, 1);
}

TEST_F(StorageUsageTest, AFileWithSeveralNamesTakesItsSpaceOnce) {
  LibraryPaths paths(root);
  test::writeRandomBytes(root / "originals" / "I" / "a.png", 100'000);
  fs::create_directories(root / "originals" / "J");
  fs::create_hard_link(root / "originals" / "I" / "a.png", root / "originals" / "J" / "b.png");
  const StorageUsage usage = storageUsage(paths);
  // The two names share the same blocks, so the space is that of one file, while the count goes by
  // names and is 2.
  EXPECT_EQ(usage.photos, allocated(root / "originals" / "I" / "a.png"));
  EXPECT_EQ(usage.photoCount, 2);
}

TEST_F(StorageUsageTest, MissingRootGivesZerosAndNoCapacity) {
  LibraryPaths paths(root);
  // Removed only after the paths object exists, so the root is missing even if building that
  // object created it.
  fs::remove_all(root);
  EXPECT_EQ(storageUsage(paths), StorageUsage());
  EXPECT_EQ(paths.diskCapacity(), std::nullopt);
}

TEST_F(StorageUsageTest, CapacityIsTheSizeOfTheVolume) {
  LibraryPaths paths(root);
  // df prints a heading and then the size in bytes; `tail -1` keeps the number. stoull skips the
  // padding before it and stops at the line break.
  const std::string df = test::runCommand("df -B1 --output=size '" + root.string() + "' | tail -1");
  ASSERT_EQ(paths.diskCapacity(), std::optional<std::uint64_t>(std::stoull(df)));
}

}  // namespace
}  // namespace stowlet
