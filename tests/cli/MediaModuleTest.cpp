// The media libraries (libvips, Poppler, Pango, GIO and what they pull in)
// live in stowlet-media.so, which a process opens only when it first needs
// a picture, a page or a text layout.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "StowletProcess.h"
#include "support/RawDatabase.h"
#include "support/SampleMedia.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace stowlet::test;

namespace {

// What the dynamic loader reports opening while `command` runs.
std::string loadedFiles(const std::string& command) {
  // LD_DEBUG=files makes the loader write its trace to standard error. The order of the
  // redirections matters: standard error is first sent into the pipe, then standard output is
  // discarded; the other way round both would be lost. grep fails when it finds no line, and `||
  // true` keeps that from failing the whole command.
  return runCommand("LD_DEBUG=files " + command + " 2>&1 >/dev/null | grep 'file=' || true");
}

// Counts regular files at any depth and leaves folders out. A missing folder makes the iterator
// throw, which fails the test.
std::size_t filesIn(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    count += entry.is_regular_file();
  return count;
}

}  // namespace

TEST(MediaModuleTest, OnlyCommandsThatMeetMediaOpenTheModule) {
  TempDir dir;
  const std::string stowlet = builtExecutable("cli/stowlet").string();
  // A shell assignment that is put in front of a command, hence the trailing space. The quotes
  // keep a path with spaces in one piece.
  const std::string library = "STOWLET_LIBRARY_PATH='" + (dir / "library").string() + "' ";
  writeJPEG(dir / "picture.jpg", 40, 30);

  runCommand(library + stowlet + " info >/dev/null");
  for (const std::string command : {"status", "list", "info"}) {
    SCOPED_TRACE(command);
    const std::string files = loadedFiles(library + stowlet + " " + command);
    EXPECT_NE(files.find("libsqlite3"), std::string::npos) << files;  // the report works
    for (const std::string name : {"stowlet-media.so", "libvips", "libpango", "libpoppler",
                                   "libgio", "libqpdf", "libcairo"}) {
      EXPECT_EQ(files.find(name), std::string::npos) << name;
    }
  }
  const std::string files =
      loadedFiles(library + stowlet + " import '" + (dir / "picture.jpg").string() + "'");
  for (const std::string name : {"stowlet-media.so", "libvips"}) {
    EXPECT_NE(files.find(name), std::string::npos) << name;
  }
  // One thumbnail for the one picture shows that the module was used and not merely opened.
  EXPECT_EQ(filesIn(dir / "library/thumbnails"), 1u);
}

TEST(MediaModuleTest, WithoutTheModuleAPictureIsKeptAndSaysWhyItHasNoPreview) {
  TempDir dir;
  // A stowlet with no module beside it or in ../libexec/stowlet.
  fs::create_directories(dir / "alone/bin");
  fs::copy_file(builtExecutable("cli/stowlet"), dir / "alone/bin/stowlet");
  writeJPEG(dir / "picture.jpg", 40, 30);
  const std::string library = "STOWLET_LIBRARY_PATH='" + (dir / "library").string() + "' ";
  const std::string stowlet = (dir / "alone/bin/stowlet").string();

  // The picture is kept, and the import says what it lacks and exits 1.
  const int status =
      std::system((library + stowlet + " import '" + (dir / "picture.jpg").string() + "' >'" +
                   (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'")
                      .c_str());
  // The folders are listed in a fixed order, libexec before the executable's own. The same
  // sentence has to appear both in the import's error output and in the stored item.
  const std::string missing = "Media support is unavailable: stowlet-media.so is in none of " +
                              (dir / "alone/libexec/stowlet").string() + ", " +
                              (dir / "alone/bin").string() + ".";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // Only the end of the line is compared; what comes before the kind is not checked.
  EXPECT_TRUE(
      readFile(dir / "out").ends_with("  photo  new  " + (dir / "picture.jpg").string() + "\n"))
      << readFile(dir / "out");
  EXPECT_EQ(readFile(dir / "err"), "Imported 1 file: 1 new, 0 already in the library, 0 failed.\n" +
                                       missing +
                                       " The files were kept, without thumbnails or previews.\n");
  EXPECT_NE(runCommand(library + stowlet + " status").find("Library: 1 item"), std::string::npos);
  RawDatabase raw(dir / "library/library.sqlite");
  // The reason is kept in the item's record, so it can still be read after the import has ended.
  const std::string record = raw.scalar("SELECT json FROM items");
  EXPECT_NE(record.find("Preview unavailable: " + missing), std::string::npos) << record;
  EXPECT_EQ(filesIn(dir / "library/originals"), 1u);
}
