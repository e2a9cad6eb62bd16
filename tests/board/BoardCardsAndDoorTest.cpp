// Post cards with pictures, link cards with preview pictures, the "Posts"
// kind, the title order, and the pages a browser turned away at the door
// reads, all in headless Chromium driven by tests/board/page/board-cards.mjs.
// Screenshots land in test-artifacts/board-cards.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "PageScript.h"
#include "board/BoardServer.h"
#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "support/SampleMedia.h"
#include "support/TempDir.h"
#include "transfer/FileImport.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

TEST(BoardCardsAndDoorTest, PicturePostsLinksKindsTitlesAndTheDoorReadAsPeopleExpect) {
  ASSERT_EQ(browserMissing(), "");

  TempDir dir;
  const fs::path root = dir / "library";
  const fs::path artifacts = builtExecutable("test-artifacts") / "board-cards";
  fs::create_directories(artifacts);
  {
    LibraryStore store(root);
    writeSceneJPEG(dir / "in" / "Harbour.jpg", 900, 600, {94, 140, 196}, {226, 214, 190});
    ASSERT_TRUE(FileImport(store).importFile(dir / "in" / "Harbour.jpg"));
    writeSceneJPEG(dir / "in" / "Dunes.jpg", 600, 800, {210, 170, 110}, {120, 90, 60});
    ASSERT_TRUE(FileImport(store).importFile(dir / "in" / "Dunes.jpg"));
    // Real pictures with real thumbnails, lent to the posts and the link below.
    Attachment harbour, dunes;
    for (const LibraryItem& item : store.allItems()) {
      (item.title == "Harbour" ? harbour : dunes) = item.attachments.front();
    }

    // Captures that carried no title are given their address's host.
    const auto picturePost = [&](LibraryItem post, const char* author, const char* handle,
                                 const char* text, const char* address, double captured,
                                 const Attachment& picture) {
      post.author = author;
      post.handle = handle;
      post.text = text;
      post.sourceURL = address;
      post.capturedAt = captured;
      post.attachments = {picture};
      return store.persist(post, true);
    };
    ASSERT_TRUE(picturePost(LibraryItem("x:pictured", SourceKind::x, "x.com"), "Ada Lovelace",
                            "ada", "The analytical engine weaves algebraic patterns.",
                            "https://x.com/ada/status/1", 1700000900, harbour));
    ASSERT_TRUE(
        picturePost(LibraryItem("instagram:pictured", SourceKind::instagram, "www.instagram.com"),
                    "Grace Hopper", "grace", "A ship in port is safe.",
                    "https://www.instagram.com/p/1", 1700000800, dunes));
    LibraryItem textPost("x:plain", SourceKind::x, "");
    textPost.author = "Alan Turing";
    textPost.handle = "alan";
    textPost.text = "We can only see a short distance ahead.";
    textPost.capturedAt = 1700000700;
    ASSERT_TRUE(store.persist(textPost, true));
    // A link whose page had a preview picture.
    LibraryItem link("url:https://example.org/evora", SourceKind::web, "Évora in winter");
    link.sourceURL = "https://example.org/evora";
    link.text = "Walls, cloisters and a chapel of bones.";
    link.capturedAt = 1700000600;
    Attachment preview = harbour;
    preview.role = AssetRole::preview;
    link.attachments = {preview};
    ASSERT_TRUE(store.persist(link, true));
    LibraryItem zebra("url:https://example.org/zebra", SourceKind::web, "Zebra crossings");
    zebra.sourceURL = "https://example.org/zebra";
    zebra.capturedAt = 1700000500;
    ASSERT_TRUE(store.persist(zebra, true));
    LibraryItem apple("url:https://example.org/apple", SourceKind::web, "apple orchards");
    apple.sourceURL = "https://example.org/apple";
    apple.capturedAt = 1700000400;
    ASSERT_TRUE(store.persist(apple, true));
  }

  BoardServer server(root);
  server.start();
  int status = -1;
  const std::string output = runCommand("node " + quoted(kPageScripts / "board-cards.mjs") + " '" +
                                            server.openingAddress() + "' " + quoted(artifacts),
                                        status);
  server.stop();
  ASSERT_EQ(status, 0) << output << "\nscreenshots in " << artifacts;
  const nlohmann::json seen = nlohmann::json::parse(output, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << output;
  EXPECT_TRUE(seen["failed"].empty()) << "steps that could not finish: " << seen["failed"].dump(2);

  // Picture posts: named by their authors, their text shown, no host anywhere.
  for (const char* name : {"xPost", "instagramPost"}) {
    SCOPED_TRACE(name);
    const nlohmann::json& card = seen[name];
    EXPECT_EQ(card["showsHost"], false) << card.dump();
    EXPECT_EQ(card["hasText"], true) << card.dump();
    EXPECT_EQ(card["hasAuthor"], true) << card.dump();
  }
  EXPECT_EQ(seen["xPost"]["label"], "@ada");
  EXPECT_EQ(seen["xPost"]["ariaLabel"], "Ada Lovelace");
  EXPECT_EQ(seen["instagramPost"]["label"], "Instagram");
  // A link with a preview picture: its picture, title, host and text.
  EXPECT_EQ(seen["link"]["title"], "Évora in winter");
  EXPECT_EQ(seen["link"]["host"], "example.org");
  EXPECT_EQ(seen["link"]["hasPicture"], true);
  EXPECT_EQ(seen["link"]["hasText"], true);
  // "Posts": every post, with or without pictures, and nothing else.
  EXPECT_EQ(seen["posts"], nlohmann::json::array({"Ada Lovelace", "Grace Hopper", "Alan Turing"}));
  EXPECT_EQ(seen["postsAfterFavourite"], seen["posts"]);
  // Titles in the order of a dictionary, accents and capitals aside.
  EXPECT_EQ(seen["titleOrder"],
            nlohmann::json::array({"apple orchards", "Évora in winter", "Zebra crossings"}));

  // Turned away at the door: a page, with what happened and what to do.
  for (const char* name : {"noSignIn", "staleAddress", "localhost"}) {
    SCOPED_TRACE(name);
    const nlohmann::json& door = seen["door"][name];
    EXPECT_EQ(door["contentType"], "text/html; charset=utf-8") << door.dump();
    EXPECT_EQ(door["saysServe"], true) << door.dump();
    EXPECT_EQ(door["rawJSON"], false) << door.dump();
  }
  EXPECT_EQ(seen["door"]["noSignIn"]["heading"], "This browser is not signed in to the board");
  EXPECT_EQ(seen["door"]["staleAddress"]["heading"], "This board address is out of date");
  EXPECT_EQ(seen["door"]["localhost"]["heading"], "Open the board at its own address");
  EXPECT_EQ(seen["door"]["localhostNamesAddress"], true);
  // The page's scripts still read the API's refusals as JSON.
  EXPECT_EQ(seen["door"]["apiContentType"], "application/json");
  for (const char* name :
       {"cards-desktop-light.png", "cards-desktop-dark.png", "cards-phone-light.png",
        "cards-phone-dark.png", "door-light.png", "door-dark.png"}) {
    EXPECT_TRUE(fs::exists(artifacts / name)) << name;
  }
}
