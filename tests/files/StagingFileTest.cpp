// Staging files are held by their writer; the sweep removes only those whose
// writer is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "files/LibraryPaths.h"
#include "files/StagingFile.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

TEST(StagingFileTest, TheSweepTakesOnlyFilesNoWriterHolds) {
  test::TempDir dir;
  const LibraryPaths paths(dir / "library");
  test::writeFile(paths.root() / "staging/LEFT-BY-A-KILLED-WRITER", std::string(10'000, 'x'));
  // A folder has no writer holding it either, yet it must survive the sweep and stay out of the
  // count of 1.
  fs::create_directory(paths.root() / "staging/upload-folder");
  std::optional<StagingFile> held(paths);
  // The writer opens the path again for its data, as a transfer does.
  {
    // Closing this second descriptor must not end the hold. If it did, the sweep below would take
    // the file and count 2 instead of 1.
    const int out = ::open(held->path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(out, 0);
    ASSERT_EQ(::write(out, "data", 4), 4);
    ::close(out);
  }
  EXPECT_EQ((fs::status(held->path()).permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);

  const StagingSweep sweep = sweepStaging(paths);
  EXPECT_EQ(sweep.files, 1);
  EXPECT_GE(sweep.bytes, 10'000);
  EXPECT_FALSE(fs::exists(paths.root() / "staging/LEFT-BY-A-KILLED-WRITER"));
  EXPECT_TRUE(fs::exists(held->path()));
  EXPECT_TRUE(fs::is_directory(paths.root() / "staging/upload-folder"));

  const fs::path moved = paths.root() / "originals/moved";
  // After the rename nothing is left under the staging name, so the reset finds no file there to
  // remove and the data lives on in originals.
  fs::rename(held->path(), moved);
  held.reset();
  EXPECT_TRUE(fs::exists(moved)) << "a moved file is not removed with its staging name";

  std::optional<StagingFile> abandoned(paths);
  // Copied first, because abandoned holds no object after the reset.
  const fs::path name = abandoned->path();
  abandoned.reset();
  EXPECT_FALSE(fs::exists(name));
  EXPECT_EQ(sweepStaging(paths).files, 0);
}

}  // namespace
}  // namespace stowlet
