// The board finds a screenshot by a word only its picture holds, shows the
// picture's text in the item's view, filters by colour and merges a copy
// of a picture, in headless Chromium (tests/board/page/board-pictures.mjs)
// over a library indexed by the real `stowlet index`.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "PageScript.h"
#include "board/BoardServer.h"
#include "database/LibraryStore.h"
#include "support/PictureFixtures.h"
#include "support/TempDir.h"
#include "support/TextPictures.h"
#include "transfer/FileImport.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

TEST(BoardPicturesTest, SearchFindsAScreenshotByAWordOnlyItsPictureHolds) {
  ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "Chromium is missing: run scripts/setup.";
  ASSERT_TRUE(fs::exists(kPageScripts / "node_modules" / "playwright-core"))
      << "playwright-core is missing: run scripts/setup.";
  TempDir dir;
  const fs::path root = dir / "library";
  const fs::path artifacts = builtExecutable("test-artifacts") / "board";
  fs::create_directories(artifacts);
  const fs::path files = dir / "files";
  // The file name does not contain "rhubarb", so a search for that word can only find this item
  // through the text drawn in the picture.
  writeTextPicture(files / "Screenshot 2024-05-02.png",
                   {{"Rhubarb compote, lightly spiced", "Simmer for twelve minutes"}});
  writeTextPicture(files / "Chat.png", {{"See you at the station at noon"}});
  writeColourBands(files / "Red poster.png", {{{208, 49, 45}, 0.85}, {{247, 247, 245}, 0.15}});
  // The copy is made from the poster written on the line before, so these two calls must keep
  // their order.
  writePictureCopy(files / "Red poster.png", files / "Red poster small.jpg", {0.5, 0.0, 80});
  writePhotoScene(files / "Meadow.png", 6);
  {
    // The store is closed at the end of this block, before a separate process opens the same
    // library to index it.
    LibraryStore store(root);
    for (const char* name : {"Screenshot 2024-05-02.png", "Chat.png", "Red poster.png",
                             "Red poster small.jpg", "Meadow.png"}) {
      ASSERT_TRUE(FileImport(store).importFile(files / name));
    }
  }
  int status = -1;
  // The variable set in front of the command points the tool at the temporary library. Sending
  // stderr into stdout puts its error messages into the assertion's output.
  const std::string indexed = runCommand("STOWLET_LIBRARY_PATH=" + quoted(root) + " " +
                                             quoted(builtExecutable("cli/stowlet")) + " index 2>&1",
                                         status);
  ASSERT_EQ(status, 0) << indexed;

  BoardServer server(root);
  const fs::path signIn = server.writeSignInFile();
  server.start();
  // The last argument is the word to search for, in lower case although the picture shows
  // "Rhubarb".
  const std::string output =
      runCommand("node " + quoted(kPageScripts / "board-pictures.mjs") + " " + quoted(signIn) +
                     " " + quoted(artifacts) + " rhubarb",
                 status);
  server.stop();
  ASSERT_EQ(status, 0) << output << "\nscreenshots in " << artifacts;
  const nlohmann::json seen = nlohmann::json::parse(output, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << output;
  EXPECT_EQ(seen["cards"], 5);
  // The size is asserted first because indexing a const JSON array past its end is undefined. The
  // list of similar pictures below needs the same guard.
  ASSERT_EQ(seen["searchTitles"].size(), 1u);
  EXPECT_NE(seen["searchTitles"][0].get<std::string>().find("Screenshot"), std::string::npos);
  EXPECT_EQ(seen["textLabel"], "Picture 1");
  EXPECT_NE(seen["textBody"].get<std::string>().find("Rhubarb compote"), std::string::npos);
  // Red poster and its copy share the colour; the filter keeps the two.
  EXPECT_EQ(seen["redTitles"], (nlohmann::json{"Red poster small", "Red poster"}));
  ASSERT_EQ(seen["similar"].size(), 1u);
  EXPECT_NE(seen["similar"][0].get<std::string>().find("Red poster small"), std::string::npos);
  // Five items were imported, and merging the poster with its copy leaves 4.
  EXPECT_EQ(seen["afterMerge"], 4);
}
