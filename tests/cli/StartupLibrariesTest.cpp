// Start-up is mostly the dynamic loader's work, so the libraries only some
// commands need are opened when they are needed: libcurl on the first
// download, libcrypto on the first digest, and the board's HTTP library in
// stowlet-board.so, which `stowlet serve` alone opens. ICU, Gumbo and
// libuuid, which only some commands use but whose shared copies cost every
// start, are linked into the command.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "StowletProcess.h"
#include "database/LibraryStore.h"
#include "support/SampleMedia.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// What the dynamic loader reports opening while `command` runs.
std::string loadedFiles(const std::string& command) {
  return runCommand("LD_DEBUG=files " + command + " 2>&1 >/dev/null | grep 'file=' || true");
}

constexpr const char* kLateLibraries[] = {"libcurl", "libcpp-httplib", "libcrypto", "libssl",
                                          "stowlet-board.so"};

}  // namespace

TEST(StartupLibrariesTest, CommandsThatNeitherDownloadNorServeLoadNoneOfTheirLibraries) {
  TempDir dir;
  const std::string stowlet = builtExecutable("cli/stowlet").string();
  const std::string library = "STOWLET_LIBRARY_PATH='" + (dir / "library").string() + "' ";
  { LibraryStore made(dir / "library"); }
  for (const std::string command : {"--version", "status", "list", "search word", "collections"}) {
    SCOPED_TRACE(command);
    const std::string files = loadedFiles(library + stowlet + " " + command);
    EXPECT_NE(files.find("libsqlite3"), std::string::npos) << files;  // the report works
    for (const char* name : kLateLibraries) EXPECT_EQ(files.find(name), std::string::npos) << name;
    // Linked into the command, wholly: a shared one here would be a second
    // copy, and the start-up it was linked in to save.
    for (const char* name : {"libicu", "libgumbo", "libuuid"}) {
      EXPECT_EQ(files.find(name), std::string::npos) << name << "\n" << files;
    }
  }
  // The helper the browser starts for every capture likewise.
  const std::string files =
      loadedFiles(builtExecutable("host/stowlet-host").string() + " </dev/null");
  EXPECT_NE(files.find("libsqlite3"), std::string::npos) << files;
  for (const char* name : kLateLibraries) EXPECT_EQ(files.find(name), std::string::npos) << name;
}

TEST(StartupLibrariesTest, AnImportLoadsLibcryptoForItsDigestAndNotTheBoard) {
  TempDir dir;
  const std::string library = "STOWLET_LIBRARY_PATH='" + (dir / "library").string() + "' ";
  writeJPEG(dir / "picture.jpg", 40, 30);
  const std::string files = loadedFiles(library + builtExecutable("cli/stowlet").string() +
                                        " import '" + (dir / "picture.jpg").string() + "'");
  EXPECT_NE(files.find("libcrypto"), std::string::npos) << files;
  EXPECT_EQ(files.find("stowlet-board.so"), std::string::npos) << files;
  // The digest names the original: the same picture again is known.
  const std::string again = runCommand(library + builtExecutable("cli/stowlet").string() +
                                       " import '" + (dir / "picture.jpg").string() + "' 2>&1");
  EXPECT_NE(again.find("  photo  already in the library  "), std::string::npos) << again;
  EXPECT_NE(again.find("Imported 1 file: 0 new, 1 already in the library, 0 failed.\n"),
            std::string::npos)
      << again;
}

TEST(StartupLibrariesTest, WithoutTheBoardModuleServeSaysWhereItLookedAndOthersWork) {
  TempDir dir;
  // A stowlet with no module beside it or in ../libexec/stowlet.
  fs::create_directories(dir / "alone/bin");
  fs::copy_file(builtExecutable("cli/stowlet"), dir / "alone/bin/stowlet");
  { LibraryStore made(dir / "library"); }
  const std::string library = "STOWLET_LIBRARY_PATH='" + (dir / "library").string() + "' ";
  const std::string stowlet = (dir / "alone/bin/stowlet").string();
  const int status = std::system((library + "timeout 10 " + stowlet + " serve --no-open >'" +
                                  (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'")
                                     .c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(readFile(dir / "out"), "");
  EXPECT_EQ(readFile(dir / "err"), "The board is unavailable: stowlet-board.so is in none of " +
                                       (dir / "alone/libexec/stowlet").string() + ", " +
                                       (dir / "alone/bin").string() + ".\n");
  EXPECT_NE(runCommand(library + stowlet + " status").find("Library: 0 items"), std::string::npos);
}
