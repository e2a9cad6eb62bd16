// The static board of an export in a real browser: a library made here is
// exported with its board (in this process, and one collection of it by the
// stowlet command), and headless Chromium, driven by
// tests/board/page/static-board-page.mjs, opens both from their folders with
// every request beyond them refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>

#include "PageScript.h"
#include "board/StaticBoard.h"
#include "database/LibraryStore.h"
#include "library/CollectionEdits.h"
#include "library/LibraryListing.h"
#include "library/SnapshotStore.h"
#include "support/SampleMedia.h"
#include "support/TempDir.h"
#include "transfer/FileImport.h"
#include "transfer/LibraryExport.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;
using Titles = std::vector<std::string>;

namespace {

LibraryItem post(const std::string& author, const std::string& handle, const std::string& text,
                 double capturedAt) {
  LibraryItem item("x:" + handle, SourceKind::x, "");
  item.author = author;
  item.handle = handle;
  item.text = text;
  item.capturedAt = capturedAt;
  item.publishedAt = "2024-03-05T10:15:00Z";
  item.sourceURL = "https://x.com/" + handle + "/status/1";
  return item;
}

constexpr const char* kHostileTitle =
    "Hostile <img src=x onerror=\"window.stowletInjected='title'\"> <b class=hostile>bold</b>";
constexpr const char* kHostileText =
    "<script>window.stowletInjected='text'</script><iframe "
    "src=\"javascript:window.stowletInjected='frame'\"></iframe>";
constexpr const char* kHostileNotes = "<svg onload=\"window.stowletInjected='notes'\"></svg>";

// A library of pictures, a video, posts, a link, an item full of markup and
// one in the trash, in two collections.
void makeLibrary(const fs::path& root, const fs::path& files) {
  LibraryStore store(root);
  CollectionEdits edits(store);
  const std::string trips = edits.createCollection("Trips").id;
  const std::string reading = edits.createCollection("Reading").id;
  writeSceneJPEG(files / "Harbour.jpg", 900, 600, {94, 140, 196}, {226, 214, 190});
  writeSceneJPEG(files / "Lighthouse.jpg", 500, 800, {38, 52, 92}, {232, 150, 96});
  writeSceneJPEG(files / "Meadow.jpg", 800, 560, {170, 205, 230}, {98, 150, 70});
  writeVideo(files / "Waves.mp4", VideoOptions{});
  for (const char* name : {"Harbour.jpg", "Lighthouse.jpg", "Meadow.jpg", "Waves.mp4"}) {
    ASSERT_TRUE(FileImport(store).importFile(files / name)) << name;
  }

  LibraryItem link("url:https://example.org/slow-web", SourceKind::web, "The slow web");
  link.sourceURL = "https://example.org/slow-web";
  link.text = "On building things that last, load quickly and respect the reader.";
  link.capturedAt = 1700000100;
  ASSERT_TRUE(store.persist(link, true));
  SnapshotInput archived;
  archived.readableText = "An archived copy about zeppelin airships.";
  SnapshotStore(store).add(link.id,
                           "<!doctype html><h1>Archived copy</h1><p>zeppelin airships</p>"
                           "<script>parent.stowletInjected='snapshot'</script>"
                           "<img src=\"https://tracker.example/pixel.png\">",
                           archived);
  const LibraryItem ada =
      post("Ada Lovelace", "ada", "The analytical engine weaves algebraic patterns.", 1700000200);
  const LibraryItem grace = post("Grace Hopper", "grace",
                                 "A ship in port is safe, but that is not what ships are built "
                                 "for.",
                                 1700000300);
  const LibraryItem cafe = post("Émile", "emile", "Un café crème à Zürich.", 1700000050);
  LibraryItem hostile("url:https://example.org/hostile", SourceKind::web, kHostileTitle);
  hostile.sourceURL = "https://example.org/hostile";
  hostile.text = kHostileText;
  hostile.notes = kHostileNotes;
  hostile.capturedAt = 1700000400;
  LibraryItem receipt("url:https://example.org/receipt", SourceKind::web, "Old receipt");
  receipt.capturedAt = 1600000000;
  for (const LibraryItem& item : {ada, grace, cafe, hostile, receipt}) {
    ASSERT_TRUE(store.persist(item, true));
  }
  edits.setFavourite({grace.id}, true);
  edits.setTrashed({receipt.id}, true);
  edits.assign({ada.id}, reading, true);

  std::map<std::string, std::string> byTitle;
  for (const SharedItem& item : LibraryListing(store).items(LibraryQuery{})) {
    byTitle[item->title] = item->id;
  }
  edits.assign({byTitle["Harbour"], byTitle["Lighthouse"]}, trips, true);
  edits.addTags({byTitle["Harbour"]}, {"boats"});
  edits.updateMetadata(byTitle["Harbour"], std::nullopt,
                       std::optional<std::string>("Moored at dawn."));
}

Titles titles(const nlohmann::json& json) {
  return json.get<Titles>();
}

}  // namespace

TEST(StaticBoardPageTest, ABrowserOpensTheExportFromItsFolderOfflineAndBrowsesIt) {
  ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "Chromium is missing: run scripts/setup.";
  ASSERT_TRUE(fs::exists(kPageScripts / "node_modules" / "playwright-core"))
      << "playwright-core is missing: run scripts/setup.";
  TempDir dir;
  const fs::path root = dir / "library";
  const fs::path artifacts = builtExecutable("test-artifacts") / "static-board";
  fs::create_directories(artifacts);
  makeLibrary(root, dir / "files");
  {
    LibraryStore store(root);
    ExportOptions options;
    options.beside = [](const ExportContents& contents) {
      StaticBoard::write(contents, "Stowlet library");
    };
    LibraryExport(store).exportTo(dir / "export", options);
  }
  int status = -1;
  const std::string command = "STOWLET_LIBRARY_PATH=" + quoted(root) + " " +
                              quoted(builtExecutable("cli/stowlet")) + " export --collection " +
                              "trips " + quoted(dir / "trips");
  const std::string said = runCommand(command, status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_NE(said.find("Exported the collection Trips to "), std::string::npos) << said;

  const std::string output =
      runCommand("node " + quoted(kPageScripts / "static-board-page.mjs") + " " +
                     quoted(dir / "export") + " " + quoted(dir / "trips") + " " + quoted(artifacts),
                 status);
  ASSERT_EQ(status, 0) << output << "\nscreenshots in " << artifacts;
  const nlohmann::json seen = nlohmann::json::parse(output, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << output;

  EXPECT_EQ(seen["title"], "Board · Stowlet");
  EXPECT_EQ(seen["outside"], nlohmann::json::array()) << "the page asked beyond its folder";
  // Everything outside the trash, as the board shows it.
  EXPECT_EQ(seen["cards"], 9);
  EXPECT_EQ(seen["pictureCards"], 4);  // three pictures and the video's poster
  EXPECT_EQ(seen["brokenPictures"], 0);
  EXPECT_EQ(seen["videoBadges"], 1);
  EXPECT_EQ(titles(seen["collections"]), (Titles{"Reading", "Trips"}));
  EXPECT_EQ(seen["visibleEditing"], 0);

  EXPECT_EQ(titles(seen["favourites"]), Titles{"Grace Hopper"});
  EXPECT_EQ(seen["all"], 9);
  EXPECT_EQ(seen["posts"], 3);
  EXPECT_EQ(titles(seen["trash"]), Titles{"Old receipt"});
  EXPECT_EQ(titles(seen["trips"]), (Titles{"Harbour", "Lighthouse"}));
  EXPECT_EQ(seen["heading"], "Trips");
  EXPECT_EQ(titles(seen["tripsByTitle"]), (Titles{"Harbour", "Lighthouse"}));

  EXPECT_EQ(titles(seen["searchCafe"]), Titles{"Émile"});
  EXPECT_EQ(titles(seen["searchPrefix"]), Titles{"Harbour"});
  EXPECT_EQ(titles(seen["searchTwoWords"]), Titles{"Grace Hopper"});
  EXPECT_EQ(titles(seen["searchNothing"]), Titles{});
  EXPECT_NE(seen["emptyText"].get<std::string>().find("Nothing matches"), std::string::npos);
  EXPECT_EQ(titles(seen["searchTag"]), Titles{"Harbour"});

  EXPECT_EQ(seen["viewTitle"], "Harbour");
  EXPECT_EQ(seen["viewNotes"], "Moored at dawn.");
  EXPECT_EQ(seen["viewReadOnly"], true);
  EXPECT_TRUE(seen["viewImage"].get<std::string>().starts_with("originals/")) << seen["viewImage"];
  EXPECT_EQ(titles(seen["viewFacts"]), (Titles{"Source", "Saved"}));
  EXPECT_EQ(titles(seen["viewTags"]), Titles{"boats"});
  EXPECT_EQ(titles(seen["viewCollections"]), Titles{"Trips"});
  EXPECT_EQ(seen["postText"], "The analytical engine weaves algebraic patterns.");
  EXPECT_EQ(seen["postSource"], "https://x.com/ada/status/1");

  EXPECT_EQ(titles(seen["searchArchived"]), Titles{"The slow web"});
  EXPECT_EQ(seen["snapshotRows"], 1);
  EXPECT_EQ(seen["snapshotSandbox"], "");
  EXPECT_EQ(seen["snapshotHeading"], "Archived copy");
  EXPECT_EQ(seen["snapshotRan"], nullptr);
  EXPECT_EQ(seen["snapshotText"], "An archived copy about zeppelin airships.");
  // The archived page's script was kept from running and its picture from
  // elsewhere refused, not fetched.
  const std::string refused = seen["refused"].dump();
  EXPECT_EQ(seen["refused"].size(), 2u) << refused;
  EXPECT_NE(refused.find("Blocked script execution in 'about:srcdoc'"), std::string::npos)
      << refused;
  EXPECT_NE(refused.find("https://tracker.example/pixel.png"), std::string::npos) << refused;

  EXPECT_EQ(titles(seen["searchHostile"]), Titles{kHostileTitle});
  EXPECT_EQ(seen["hostileCardText"], kHostileText);
  EXPECT_EQ(seen["hostileTitle"], kHostileTitle);
  EXPECT_EQ(seen["hostileText"], kHostileText);
  EXPECT_EQ(seen["hostileNotes"], kHostileNotes);
  EXPECT_EQ(seen["injected"]["ran"], nullptr);
  EXPECT_EQ(seen["injected"]["elements"], 0);

  EXPECT_EQ(seen["handedTitle"], "Board · Stowlet");
  EXPECT_EQ(titles(seen["handedCollections"]), Titles{"Trips"});
  EXPECT_EQ(titles(seen["handedCards"]), (Titles{"Harbour", "Lighthouse"}));
  for (const char* name : {"static-board.png", "static-search.png", "static-item.png",
                           "static-hostile.png", "static-collection.png", "static-snapshot.png"}) {
    EXPECT_GT(fs::file_size(artifacts / name), 10'000u) << name;
  }
}
