// The board as a person uses it every day, in headless Chromium driven by
// tests/board/page/board-daily.mjs: keys that must not act on hidden cards,
// undo, the phone's drawer and selection bar, ranges by column, a stopped
// board, cards changed from the command line, empty views, post cards,
// missing thumbnails and the item view. Screenshots at phone and desktop
// widths, light and dark, land in test-artifacts/board-daily.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "PageScript.h"
#include "board/BoardServer.h"
#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "items/LibraryItem.h"
#include "library/CollectionEdits.h"
#include "support/RawDatabase.h"
#include "support/SampleMedia.h"
#include "support/TempDir.h"
#include "transfer/FileImport.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {}  // namespace

TEST(BoardDailyUseTest, KeysUndoPhoneWidthStaleCardsAndTheItemViewBehave) {
  ASSERT_EQ(browserMissing(), "");

  TempDir dir;
  const fs::path root = dir / "library";
  const fs::path artifacts = builtExecutable("test-artifacts") / "board-daily";
  fs::create_directories(artifacts);
  std::string oldestID;
  {
    LibraryStore store(root);
    // Made out of order, listed in the order people read numbers in.
    for (const char* name : {"Collection 10", "Collection 2", "Trips"}) {
      CollectionEdits(store).createCollection(name);
    }
    writeSceneJPEG(dir / "in" / "Harbour.jpg", 900, 600, {94, 140, 196}, {226, 214, 190});
    ASSERT_TRUE(FileImport(store).importFile(dir / "in" / "Harbour.jpg"));
    writeSceneJPEG(dir / "in" / "Lost thumbnail.jpg", 600, 800, {38, 52, 92}, {232, 150, 96});
    ASSERT_TRUE(FileImport(store).importFile(dir / "in" / "Lost thumbnail.jpg"));
    writePDF(dir / "in" / "Field notes.pdf", 595, 842);
    ASSERT_TRUE(FileImport(store).importFile(dir / "in" / "Field notes.pdf"));

    // An X post saved without a title: the capture names it after the host.
    LibraryItem xPost("x:pictured", SourceKind::x, "x.com");
    xPost.author = "Ada Lovelace";
    xPost.handle = "ada";
    xPost.text = "The analytical engine weaves algebraic patterns.";
    xPost.sourceURL = "https://x.com/ada/status/1";
    xPost.capturedAt = 1700000900;
    ASSERT_TRUE(store.persist(xPost, true));
    // The same post's page saved as a link: still a post by someone.
    LibraryItem pagePost("url:https://www.instagram.com/p/1", SourceKind::web, "www.instagram.com");
    pagePost.author = "Grace Hopper";
    pagePost.handle = "grace";
    pagePost.text = "A ship in port is safe.";
    pagePost.sourceURL = "https://www.instagram.com/p/1";
    pagePost.capturedAt = 1700000850;
    ASSERT_TRUE(store.persist(pagePost, true));
    LibraryItem longTitle(
        "url:https://example.org/long", SourceKind::web,
        "A very long title that goes on about harbours, lighthouses, meadows, "
        "dunes, fjords, orchards and snowfields until no single line can hold it");
    longTitle.sourceURL = "https://example.org/long";
    longTitle.capturedAt = 1700000800;
    ASSERT_TRUE(store.persist(longTitle, true));
    // More than one page of cards, so that the oldest loads only on scrolling.
    for (int index = 0; index < 130; ++index) {
      LibraryItem item("x:filler" + std::to_string(index), SourceKind::x, "");
      item.author = "Filler " + std::to_string(index);
      item.handle = "filler" + std::to_string(index);
      item.text = "Post number " + std::to_string(index) +
                  (index % 3 == 0 ? "\nwith a second line\nand a third" : "");
      item.capturedAt = 1600000000 + index;
      ASSERT_TRUE(store.persist(item, true));
      if (index == 0) oldestID = item.id;
    }
    for (LibraryItem& item : store.allItems()) {
      // The lost thumbnail's file goes, as after a disk clean-up.
      if (item.title == "Lost thumbnail") {
        ASSERT_TRUE(fs::remove(store.paths().resolve(*item.attachments.front().thumbnailPath)));
      }
      // A downloaded document is stored under its role's name.
      if (item.title == "Field notes") {
        item.attachments.front().filename = "original.pdf";
        ASSERT_TRUE(store.persist(item, false));
      }
    }
  }

  {
    // The inbox: a failed capture whose next try is already due, and one in
    // processing that carried its page's title.
    RawDatabase raw(root / "library.sqlite");
    raw.exec(
        "INSERT INTO inbox(request_id,payload,state,attempts,updated,next_attempt,error) VALUES"
        "('due','{\"url\":\"https://example.org/due\"}','failed',2,1000,1000,'Timed out.'),"
        "('busy','{\"url\":\"https://example.org/p/7\",\"title\":\"Seven bridges\"}',"
        "'processing',1,99999999999,0,NULL)");
  }

  BoardServer server(root);
  server.start();
  int status = -1;
  const std::string output =
      runCommand("node " + quoted(kPageScripts / "board-daily.mjs") + " '" +
                     server.openingAddress() + "' " + quoted(artifacts) + " " +
                     quoted(builtExecutable("cli/stowlet")) + " " + quoted(root) + " " + oldestID,
                 status);
  server.stop();
  ASSERT_EQ(status, 0) << output << "\nscreenshots in " << artifacts;
  const nlohmann::json seen = nlohmann::json::parse(output, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << output;
  EXPECT_TRUE(seen["failed"].empty()) << "steps that could not finish: " << seen["failed"].dump(2);
  EXPECT_EQ(seen["collectionOrder"],
            nlohmann::json::array({"Collection 2", "Collection 10", "Trips"}));
  EXPECT_EQ(seen["postLabel"], "@ada");
  EXPECT_EQ(seen["pagePostLabel"], "@grace");
  EXPECT_EQ(seen["postShowsHost"], false);
  EXPECT_EQ(seen["afterEscape"], seen["allCards"]);
  EXPECT_EQ(seen["afterBackspace"], seen["allCards"]);
  EXPECT_EQ(seen["afterDelete"], seen["allCards"].get<int>() - 1);
  EXPECT_EQ(seen["afterUndo"], seen["allCards"]);
  EXPECT_EQ(seen["moveUndone"], true);
  EXPECT_EQ(seen["hideUndone"], true);
  // Undo says what came back, and a run of changes keeps the newest few notes.
  EXPECT_EQ(seen["trashUndoneSaid"], "Restored 1 item from the trash.");
  EXPECT_EQ(seen["hideUndoneSaid"], "1 item back on the board.");
  ASSERT_TRUE(seen["toastsAfterBurst"].is_array()) << seen.dump();
  EXPECT_GE(seen["toastsAfterBurst"].size(), 1u);
  EXPECT_LE(seen["toastsAfterBurst"].size(), 3u) << seen["toastsAfterBurst"].dump();
  EXPECT_EQ(seen["shiftDownTwice"], "3 items selected");
  EXPECT_EQ(seen["shiftDownColumns"], 1);
  EXPECT_EQ(seen["caseOnlyRefused"], true);
  EXPECT_EQ(seen["favouritesEmpty"], "No favourites yet.");
  EXPECT_EQ(seen["trashEmpty"], "The trash is empty.");
  EXPECT_EQ(seen["collectionEmpty"], "This collection is empty.");
  EXPECT_EQ(seen["missingThumbnail"], true);
  EXPECT_EQ(seen["brokenImages"], 0);
  EXPECT_EQ(seen["pdfTitle"], "Field notes");
  EXPECT_EQ(seen["steppedTo"], true);
  EXPECT_EQ(seen["titleWhole"], true);
  EXPECT_EQ(seen["zoomed"], true);
  EXPECT_EQ(seen["staleGone"], true);
  EXPECT_EQ(seen["badgeClear"], true);
  EXPECT_EQ(seen["phoneMenu"], true);
  EXPECT_EQ(seen["phoneBarVisible"], true);
  EXPECT_EQ(seen["inboxPastTry"], false);
  EXPECT_EQ(seen["inboxDueSaid"], true);
  EXPECT_EQ(seen["inboxTitle"], true);
  EXPECT_EQ(seen["stoppedText"], "The board has stopped.");
  EXPECT_EQ(seen["stoppedToasts"], 0);
  for (const char* name : {"desktop-light.png", "desktop-dark.png", "phone-light.png",
                           "phone-dark.png", "phone-menu-light.png", "stopped-light.png"}) {
    EXPECT_TRUE(fs::exists(artifacts / name)) << name;
  }
}
