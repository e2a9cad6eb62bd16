// `stowlet show` lists an item's snapshots; `stowlet open --snapshot [N]`
// hands the desktop a private copy of one whose scripts cannot run, through
// a stand-in opener that writes down what it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "SeededLibrary.h"
#include "StowletProcess.h"
#include "database/LibraryStore.h"
#include "library/SnapshotStore.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// The seeded link item gets two snapshots, and each test then runs the real command on that
// library.
class SnapshotCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store lives only within SetUp, so it is closed before a test starts a stowlet process on
    // the same library.
    LibraryStore store(library.root);
    SnapshotStore snapshots(store);
    // The page is 37 bytes long, 12 for the paragraph and 25 for the script, which is the size
    // `show` must print.
    first = snapshots.add(kLinkID, "<p>first</p><script>alert(1)</script>",
                          SnapshotInput{kSnapshotFromBrowser, "text/html", 1700000000, ""});
    // An hour later than the first, so this is the newest snapshot. Its 3000 bytes are shown as
    // 3.0 kB.
    second = snapshots.add(kLinkID, std::string(3000, 'x'),
                           SnapshotInput{kSnapshotFetched, "text/html", 1700003600, ""});
  }

  StowletOptions opener() {
    fs::create_directories(library.dir / "bin");
    // The stream is a temporary that closes at the end of the statement, so the script is complete
    // before it is run. The script overwrites $OPENED, which therefore tells only of the latest
    // call.
    std::ofstream(library.dir / "bin" / "xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$OPENED\"\n";
    fs::permissions(library.dir / "bin" / "xdg-open", fs::perms::owner_all);
    StowletOptions options;
    options.env["PATH"] = (library.dir / "bin").string() + ":/usr/bin:/bin";
    options.env["OPENED"] = (library.dir / "opened").string();
    options.env["XDG_RUNTIME_DIR"] = (library.dir / "runtime").string();
    return options;
  }

  SeededLibrary library;
  SnapshotRecord first, second;
};

}  // namespace

TEST_F(SnapshotCommandsTest, ShowListsTheSnapshotsOldestFirst) {
  const StowletRun run = runStowlet(library.root, {"show", "AAAA0001"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::size_t at = run.out.find("Snapshots:\n  1. ");
  ASSERT_NE(at, std::string::npos) << run.out;
  // Searching from `at` ties the match to the snapshot list, and the "2." after the file name
  // proves the order.
  EXPECT_NE(run.out.find("browser  37 bytes  " + first.file + "\n  2. ", at), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("fetched  3.0 kB  " + second.file, at), std::string::npos) << run.out;
  EXPECT_EQ(runStowlet(library.root, {"show", "AAAA0002"}).out.find("Snapshots:"),
            std::string::npos);
}

TEST_F(SnapshotCommandsTest, OpenSnapshotOpensAPrivateCopyWhoseScriptsCannotRun) {
  // Without a number the newest snapshot is opened, here the second.
  const StowletRun newest = runStowlet(library.root, {"open", "AAAA0001", "--snapshot"}, opener());
  ASSERT_EQ(newest.status, 0) << newest.err;
  const fs::path copy = library.dir / "runtime" / "stowlet-snapshots" / (second.id + ".html");
  EXPECT_EQ(readFile(library.dir / "opened"), copy.string() + "\n");

  // Numbers count from 1 in the order `show` lists them, so 1 is the oldest.
  const StowletRun chosen =
      runStowlet(library.root, {"open", "AAAA0001", "--snapshot", "1"}, opener());
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  const fs::path firstCopy = library.dir / "runtime" / "stowlet-snapshots" / (first.id + ".html");
  const std::string page = readFile(firstCopy);
  // rfind with position 0 matches only at the very start. The policy has to stand there because a
  // meta policy does not govern content that precedes it.
  EXPECT_EQ(page.rfind("<meta http-equiv=\"Content-Security-Policy\"", 0), 0u) << page;
  EXPECT_NE(page.find("script-src 'none'"), std::string::npos);
  EXPECT_NE(page.find("<p>first</p>"), std::string::npos);
  // The mode must be exactly 0600: the owner reads and writes, and nobody else has access.
  EXPECT_EQ(fs::status(firstCopy).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A number outside the range is answered with status 2, while an item that has no snapshot at
  // all gives status 1.
  const StowletRun beyond =
      runStowlet(library.root, {"open", "AAAA0001", "--snapshot", "3"}, opener());
  EXPECT_EQ(beyond.status, 2);
  EXPECT_EQ(beyond.err, "This item has 2 snapshots; choose --snapshot 1 to 2.\n");
  const StowletRun none = runStowlet(library.root, {"open", "AAAA0002", "--snapshot"}, opener());
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "This item has no snapshot; save the page from the browser to keep one.\n");
}
