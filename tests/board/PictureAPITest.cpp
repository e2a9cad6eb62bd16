// The board's API of pictures against a real library: the colour filter of
// listings, an item's picture texts, colours and similar items, and merging.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "BoardTestSupport.h"
#include "database/LibraryStore.h"
#include "ingest/PictureIndexer.h"
#include "ingest/TextIndexer.h"
#include "support/PictureFixtures.h"
#include "support/TextPictures.h"
#include "transfer/FileImport.h"

using nlohmann::json;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// The item is found again by its title, which equals the file's stem: "red copy.jpg" is looked up
// as "red copy". Stems must differ within a test, since the first match is returned. An import
// that yields nothing throws rather than giving back an empty id.
std::string imported(LibraryStore& store, const std::filesystem::path& file) {
  if (!FileImport(store).importFile(file)) throw std::runtime_error("not imported");
  for (const LibraryItem& item : store.allItems()) {
    if (item.title == file.stem().string()) return item.id;
  }
  throw std::runtime_error("no item");
}

}  // namespace

TEST(PictureAPITest, ColourFilterPictureFactsAndMerge) {
  BoardHarness board;
  board.signIn();
  const auto files = board.root().parent_path() / "files";
  writeTextPicture(files / "menu.png", {{"Soup of the day"}});
  writeColourBands(files / "red.png", {{{208, 49, 45}, 1.0}});
  writePictureCopy(files / "red.png", files / "red copy.jpg", {0.5, 0.0, 85});
  LibraryStore& store = board.store();
  const std::string menu = imported(store, files / "menu.png");
  const std::string red = imported(store, files / "red.png");
  const std::string copy = imported(store, files / "red copy.jpg");
  TextIndexer reader(store, RecognitionSettings{});
  // Both indexers run here, before the first request, so the answers below need no waiting.
  for (const std::string& id : {menu, red, copy}) {
    PictureIndexer(store).indexItem(id);
    reader.indexItem(id);
  }

  const json reds = jsonOf(board.get("/api/items?colour=red"));
  ASSERT_EQ(reds["items"].size(), 2u);
  // %23 is an escaped #, which would otherwise begin a URL fragment. d0312d is 208, 49, 45, the
  // very colour of the band in red.png.
  EXPECT_EQ(board.get("/api/items?colour=%23d0312d").status, 200);
  EXPECT_EQ(jsonOf(board.get("/api/items?colour=%23d0312d"))["items"].size(), 2u);
  const Reply unknown = board.get("/api/items?colour=reddish");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(jsonOf(unknown)["error"], "Unknown colour: reddish.");

  const json facts = jsonOf(board.get("/api/items/" + menu + "/pictures"));
  // Asserted, not expected: indexing a const json array past its end is undefined.
  ASSERT_EQ(facts["texts"].size(), 1u);
  EXPECT_EQ(facts["texts"][0]["label"], "Picture 1");
  EXPECT_NE(facts["texts"][0]["text"].get<std::string>().find("Soup of the day"),
            std::string::npos);
  EXPECT_TRUE(facts["similar"].empty());
  const json redFacts = jsonOf(board.get("/api/items/" + red + "/pictures"));
  EXPECT_EQ(redFacts["colours"][0]["name"], "red");
  ASSERT_EQ(redFacts["similar"].size(), 1u);
  EXPECT_EQ(redFacts["similar"][0]["id"], copy);
  EXPECT_EQ(board.get("/api/items/NOSUCH/pictures").status, 404);

  // Merging needs the page's secret, refuses an item in the trash, and moves
  // the copy to the trash.
  const std::string body = json{{"ids", {copy}}}.dump();
  // GET is answered 403 and DELETE 405, though neither is POST.
  EXPECT_EQ(board.send("GET", "/api/items/" + red + "/merge").status, 403);
  const Reply wrongMethod = board.send("DELETE", "/api/items/" + red + "/merge", body);
  EXPECT_EQ(wrongMethod.status, 405);
  EXPECT_EQ(jsonOf(wrongMethod)["error"], "Use POST to merge.");
  const Reply merged = board.send("POST", "/api/items/" + red + "/merge", body);
  ASSERT_EQ(merged.status, 200) << merged.body;
  // json({copy}) is an array of one, so the answer must list the copy and nothing else.
  EXPECT_EQ(jsonOf(merged)["trashed"], json({copy}));
  EXPECT_TRUE(store.item(copy)->trashedAt);
  // The same request again: the copy is now in the trash, so its id is refused by name instead of
  // being merged twice.
  const Reply again = board.send("POST", "/api/items/" + red + "/merge", body);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(jsonOf(again)["error"], "No item outside the trash has id " + copy + ".");
  // A trashed item no longer counts as similar, so red, which listed the copy before, now lists
  // nothing.
  EXPECT_TRUE(jsonOf(board.get("/api/items/" + red + "/pictures"))["similar"].empty());
}
