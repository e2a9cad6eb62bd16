// Long commands show one updating progress line on a terminal, and nothing
// of it when their output goes elsewhere.
#include <gtest/gtest.h>

#include "StowletProcess.h"
#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "support/LibraryFixture.h"
#include "support/SampleMedia.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

TEST(ProgressTest, LongCommandsShowCountsOnATerminalOnly) {
  TempDir dir;
  const fs::path root = dir / "library";
  writeJPEG(dir / "files" / "one.jpg", 40, 30);
  writeFile(dir / "files" / "two.txt", "two");
  writeFile(dir / "files" / "three.txt", "three");
  {
    LibraryStore store(root);
    for (int i = 0; i < 3; ++i) {
      CaptureInbox(store).enqueue(
          webCapture("r" + std::to_string(i), "http://10.0.0." + std::to_string(i + 1) + "/page"));
    }
  }

  struct Case {
    std::vector<std::string> args;
    std::string line;      // the progress line at its end
    std::string pipedErr;  // standard error to a pipe: no progress there
  };
  const Case cases[] = {
      {{"process"}, "Processing: 3 of 3 captures", ""},
      // import's counts go to standard error, so that its output is the ids.
      {{"import", (dir / "files").string()},
       "Importing: 3 of 3 files",
       "Imported 3 files: 0 new, 3 already in the library, 0 failed.\n"},
      {{"export", (dir / "export").string()}, "Exporting: 6 of 6 items", ""},
      {{"repair", "--thumbnails"}, "Making thumbnails: 6 of 6 items", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fs::remove_all(dir / "export");
    const TerminalRun shown = runOnTerminal(root, c.args);
    EXPECT_EQ(shown.status, 0) << shown.screen;
    // Drawn over itself with a carriage return, and ended before the summary.
    EXPECT_NE(shown.screen.find("\r" + c.line), std::string::npos) << shown.screen;

    fs::remove_all(dir / "export");
    const StowletRun piped = runStowlet(root, c.args);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, c.pipedErr);
    EXPECT_EQ(piped.out.find('\r'), std::string::npos);
  }

  // The import of an export counts its items too.
  ASSERT_EQ(runStowlet(root, {"export", (dir / "export").string()}).status, 0);
  const TerminalRun merged =
      runOnTerminal(dir / "other", {"import-export", (dir / "export").string()});
  EXPECT_EQ(merged.status, 0) << merged.screen;
  EXPECT_NE(merged.screen.find("\rImporting: 6 of 6 items"), std::string::npos) << merged.screen;
}
