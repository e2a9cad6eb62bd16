// The board in a real browser: headless Chromium, driven by
// tests/board/page/board-page.mjs, opens the board of a library made here,
// and what it changed through the page is read back from the library.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "PageScript.h"
#include "board/BoardServer.h"
#include "database/LibraryStore.h"
#include "library/CollectionEdits.h"
#include "library/LibraryListing.h"
#include "support/SampleMedia.h"
#include "support/TempDir.h"
#include "transfer/FileImport.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// The id joins the handle to std::to_string of a double, which writes six decimals, as in
// "x:ada1700000200.000000", so posts of one handle stay distinct through their capture times. The
// day is the time modulo 9 plus 1, which is 1 to 9 and fits the single digit after "0": 1700000200
// leaves 1 and gives "2024-03-02".
LibraryItem post(const std::string& author, const std::string& handle, const std::string& text,
                 double capturedAt) {
  LibraryItem item("x:" + handle + std::to_string(capturedAt), SourceKind::x, "");
  item.author = author;
  item.handle = handle;
  item.text = text;
  item.capturedAt = capturedAt;
  item.publishedAt =
      "2024-03-0" + std::to_string(static_cast<int>(capturedAt) % 9 + 1) + "T10:15:00Z";
  // The cast to long long drops the decimals that to_string would write for a double, so the
  // address ends in "/status/1700000200".
  item.sourceURL =
      "https://x.com/" + handle + "/status/" + std::to_string(static_cast<long long>(capturedAt));
  return item;
}

}  // namespace

TEST(BoardPageTest, ABrowserBrowsesSearchesFiltersAndEditsTheLibrary) {
  // An empty string means nothing is missing. Anything else ends the test before a library is
  // made, and the failure prints it.
  ASSERT_EQ(browserMissing(), "");

  TempDir dir;
  const fs::path root = dir / "library";
  const fs::path artifacts = builtExecutable("test-artifacts") / "board";
  fs::create_directories(artifacts);
  // Declared outside the block because the ids are compared with what the library holds after the
  // browser has run.
  std::string tripsID, readingID;
  {
    // The block closes this store before the server opens the same folder, so the setup and the
    // board do not hold the library through this object together.
    LibraryStore store(root);
    tripsID = CollectionEdits(store).createCollection("Trips").id;
    readingID = CollectionEdits(store).createCollection("Reading").id;
    // Real pictures, imported as a person would, so their thumbnails are the
    // library's own.
    struct Picture {
      const char* name;
      int width;
      int height;
      Rgb top;
      Rgb bottom;
    };
    // The file names become the titles looked up at the end, and the number of entries feeds the
    // card counts. Changing a name, Lighthouse's size or the length of this list means changing
    // the expectations too.
    const Picture pictures[] = {
        {"Harbour", 900, 600, {94, 140, 196}, {226, 214, 190}},
        {"Lighthouse", 500, 800, {38, 52, 92}, {232, 150, 96}},
        {"Meadow", 800, 560, {170, 205, 230}, {98, 150, 70}},
        {"Dunes", 700, 700, {242, 201, 140}, {196, 120, 72}},
        {"Fjord", 1000, 560, {120, 150, 170}, {40, 70, 90}},
        {"Orchard", 600, 760, {230, 236, 214}, {120, 160, 90}},
        {"Snowfield", 880, 520, {200, 216, 236}, {245, 246, 250}},
    };
    for (const Picture& picture : pictures) {
      const fs::path file = dir / "pictures" / (std::string(picture.name) + ".jpg");
      writeSceneJPEG(file, picture.width, picture.height, picture.top, picture.bottom);
      ASSERT_TRUE(FileImport(store).importFile(file));
    }
    writePDF(dir / "pictures" / "Field notes.pdf", 595, 842);
    ASSERT_TRUE(FileImport(store).importFile(dir / "pictures" / "Field notes.pdf"));

    LibraryItem link("url:https://example.org/slow-web", SourceKind::web, "The slow web");
    link.sourceURL = "https://example.org/slow-web";
    link.text = "On building things that last, load quickly and respect the reader's attention.";
    link.capturedAt = 1700000100;
    ASSERT_TRUE(store.persist(link, true));
    // The order matters: entry 1 becomes the favourite and entry 2 goes into Reading just below.
    const LibraryItem posts[] = {
        post("Ada Lovelace", "ada",
             "The analytical engine weaves algebraic patterns just as the Jacquard loom weaves "
             "flowers and leaves.",
             1700000200),
        post("Grace Hopper", "grace",
             "A ship in port is safe, but that is not what ships are built for.\n\nSail out to "
             "sea and do new things.",
             1700000300),
        post("Margaret Hamilton", "mh",
             "Looking back, we were the luckiest people in the world. There was no choice but to "
             "be pioneers; no time to be beginners.",
             1700000050),
    };
    for (const LibraryItem& item : posts) ASSERT_TRUE(store.persist(item, true));
    CollectionEdits(store).setFavourite({posts[1].id}, true);
    CollectionEdits(store).assign({posts[2].id}, readingID, true);
  }

  // These two lie outside the library and are not imported here. Only their paths go to the
  // script, so the board starts without them.
  writeSceneJPEG(dir / "later" / "Late arrival.jpg", 640, 480, {80, 90, 160}, {200, 170, 200});
  writeSceneJPEG(dir / "later" / "Uploaded view.jpg", 480, 640, {60, 120, 110}, {220, 220, 180});

  BoardServer server(root);
  const fs::path signIn = server.writeSignInFile();
  server.start();
  // Starting at -1 keeps a command that never reports a status from passing as a success.
  int status = -1;
  // Single quotes keep a path with spaces, such as "Late arrival.jpg", as one shell argument. The
  // path itself must hold no single quote.
  const auto quoted = [](const fs::path& path) { return "'" + path.string() + "'"; };
  const std::string output =
      runCommand("node " + quoted(kPageScripts / "board-page.mjs") + " " + quoted(signIn) + " " +
                     quoted(artifacts) + " " + quoted(builtExecutable("cli/stowlet")) + " " +
                     quoted(root) + " " + quoted(dir / "later" / "Late arrival.jpg") + " " +
                     quoted(dir / "later" / "Uploaded view.jpg"),
                 status);
  // Used once, the sign-in file is gone while the board still runs.
  EXPECT_FALSE(fs::exists(signIn));
  // Stopped before the status is asserted, because a failing ASSERT returns from the test at once.
  server.stop();
  ASSERT_EQ(status, 0) << output << "\nscreenshots in " << artifacts;

  // With exceptions turned off, output that is not JSON gives a discarded value. The next
  // assertion catches it and prints what the script wrote.
  const nlohmann::json seen = nlohmann::json::parse(output, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << output;
  // Seven pictures, one PDF, one link and three posts make 12.
  EXPECT_EQ(seen["cards"], 12);
  EXPECT_EQ(seen["pictureCards"], 8);  // seven pictures and the PDF's first page
  EXPECT_GE(seen["columns"].get<int>(), 4);
  EXPECT_EQ(seen["overlaps"], 0);
  EXPECT_DOUBLE_EQ(seen["tallRatio"].get<double>(), 0.63);  // 500 × 800, to two places
  EXPECT_NE(seen["searchTitle"].get<std::string>().find("Harbour"), std::string::npos);
  EXPECT_EQ(seen["favourites"], 1);
  EXPECT_EQ(seen["posts"], 3);
  EXPECT_EQ(seen["rangeText"], "2 items selected");
  EXPECT_EQ(seen["addedText"], "3 items selected");
  EXPECT_EQ(seen["selectionText"], "2 items selected");
  EXPECT_EQ(seen["storageRows"], 5);
  EXPECT_NE(seen["darkBackground"], "rgb(243, 242, 239)");
  // The 12 cards from the setup plus "Late arrival.jpg" make 13, and the uploaded picture makes
  // 14.
  EXPECT_EQ(seen["afterLate"], 13);
  EXPECT_EQ(seen["afterUpload"], 14);

  // What the page changed is in the library.
  LibraryStore store(root);
  LibraryQuery everything;
  // Items with the same title overwrite each other here, so only titles that occur once can be
  // looked up reliably.
  std::map<std::string, LibraryItem> byTitle;
  for (const SharedItem& item : LibraryListing(store).items(everything))
    byTitle[item->title] = *item;
  // This has to be an ASSERT: the operator[] below would insert an empty item for a missing title
  // and hide the real cause.
  ASSERT_TRUE(byTitle.count("Harbour at dawn")) << "the title edit did not reach the library";
  EXPECT_TRUE(byTitle.count("Uploaded view")) << "the upload did not reach the library";
  EXPECT_TRUE(fs::is_empty(root / "staging"));
  // The reference stays valid even if a later operator[] inserts, since std::map does not move its
  // elements.
  const LibraryItem& harbour = byTitle["Harbour at dawn"];
  EXPECT_EQ(harbour.tags, std::vector<std::string>{"boats"});
  EXPECT_EQ(harbour.collectionIDs, std::vector<std::string>{tripsID});
  const std::vector<std::string> reading{readingID};
  // The setup put only a post into Reading, so these two memberships can only come from what was
  // done after it.
  EXPECT_EQ(byTitle["Lighthouse"].collectionIDs, reading);
  EXPECT_EQ(byTitle["Meadow"].collectionIDs, reading);
  // A size limit also catches a blank or cut-off image. For a file that does not exist, file_size
  // throws, which fails the test as well.
  for (const char* name : {"board-light.png", "board-dark.png", "item-light.png", "item-dark.png",
                           "selection-light.png", "storage-light.png"}) {
    EXPECT_GT(fs::file_size(artifacts / name), 10'000u) << name;
  }
}
