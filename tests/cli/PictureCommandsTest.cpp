// `stowlet index`, `stowlet duplicates` and `stowlet list --colour` as real
// processes on a real library: pictures imported, copies of one scene as
// sites serve them, and pictures of known colours.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "StowletProcess.h"
#include "support/PictureFixtures.h"
#include "support/RawDatabase.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

class PictureCommandsTest : public ::testing::Test {
 protected:
  // Six pictures: a scene with two altered copies, a different scene, and two pictures made of
  // flat colours. The tests rely on this split, with one group of three and three pictures that
  // belong to none.
  void SetUp() override {
    const fs::path pictures = dir / "pictures";
    test::writePhotoScene(pictures / "scene.png", 3);
    test::writePictureCopy(pictures / "scene.png", pictures / "scene-small.jpg", {0.4, 0.0, 80});
    test::writePictureCopy(pictures / "scene.png", pictures / "scene-cropped.png", {1.0, 0.03, 0});
    test::writePhotoScene(pictures / "other.png", 4);
    // Four fifths red and one fifth nearly white, so the picture can be found by either colour.
    test::writeColourBands(pictures / "red.png", {{{208, 49, 45}, 0.8}, {{247, 247, 245}, 0.2}});
    test::writeColourBands(pictures / "teal.png", {{{26, 158, 154}, 1.0}});
    // A failed import is fatal here, and GoogleTest then does not run the test body, which would
    // have no pictures to work on.
    ASSERT_EQ(run({"import", pictures.string()}).status, 0);
  }

  test::StowletRun run(const std::vector<std::string>& args) {
    return test::runStowlet(root, args);
  }

  // The titles (file names without extension) the command lists, sorted.
  std::set<std::string> titles(const std::vector<std::string>& args) {
    // --json is added to a copy, and each output line is parsed as one object. The set drops the
    // order of the listing, so these checks say which items are found and not in what order.
    std::vector<std::string> withJSON = args;
    withJSON.emplace_back("--json");
    const test::StowletRun result = run(withJSON);
    EXPECT_EQ(result.status, 0) << result.err;
    std::set<std::string> found;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
      found.insert(nlohmann::json::parse(line).at("title").get<std::string>());
    }
    return found;
  }

  // Returns one object per line in the order printed. `extra` goes after the fixed arguments, for
  // options such as --distance.
  std::vector<nlohmann::json> groups(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"duplicates", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    const test::StowletRun result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<nlohmann::json> found;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) found.push_back(nlohmann::json::parse(line));
    return found;
  }

  // Finds an item by its exact title, so "scene" does not pick "scene-small". A plain listing
  // leaves out trashed items, so an id has to be taken before its item is trashed. A missing title
  // records a failure and returns an empty id, but does not stop the caller.
  std::string idOf(const std::string& title) {
    const test::StowletRun result = run({"list", "--json", "--limit", "0"});
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
      const auto item = nlohmann::json::parse(line);
      if (item.at("title") == title) return item.at("id").get<std::string>();
    }
    ADD_FAILURE() << "no item " << title;
    return {};
  }

  // Has to be declared before `root`, whose initial value is built from it; members are
  // initialised in the order of their declaration.
  test::TempDir dir;
  // The library lies beside the folder of pictures and not inside it, so importing that folder
  // does not walk into the library's own files.
  fs::path root = dir / "library";
};

TEST_F(PictureCommandsTest, IndexFindsTheCopiesOfAPictureAndNothingElse) {
  // Nothing is grouped before the pictures are fingerprinted.
  EXPECT_EQ(run({"duplicates"}).out, "No near-identical pictures.\n");
  const test::StowletRun index = run({"index"});
  ASSERT_EQ(index.status, 0) << index.err;
  EXPECT_EQ(index.out,
            "Fingerprinted 6 pictures of 6 items.\n"
            "Read the text of 6 pictures and documents of 6 items.\n");

  const auto found = groups();
  ASSERT_EQ(found.size(), 1u);
  // Collected into a set because the order of the items in a group is not part of what is checked.
  const std::set<std::string> ids(found[0]["items"].begin(), found[0]["items"].end());
  EXPECT_EQ(ids,
            (std::set<std::string>{idOf("scene"), idOf("scene-small"), idOf("scene-cropped")}));
  EXPECT_LE(found[0]["distance"].get<int>(), 10);
  EXPECT_EQ(found[0]["pictures"].size(), 3u);

  // A distance of none keeps only pictures whose hashes are equal.
  for (const auto& group : groups({"--distance", "0"})) {
    std::set<std::string> hashes;
    // A set of one means that the hashes in the group are equal. Having no group at all is also a
    // valid answer at this distance, and then the loop does not run.
    for (const auto& picture : group["pictures"]) hashes.insert(picture["hash"]);
    EXPECT_EQ(hashes.size(), 1u);
  }

  // A second run has nothing left to do.
  EXPECT_EQ(run({"index"}).out,
            "Fingerprinted 0 pictures of 6 items.\n"
            "Read the text of 0 pictures and documents of 6 items.\n");

  // A trashed copy leaves the group; with one copy left there is a pair.
  ASSERT_EQ(run({"trash", idOf("scene-small")}).status, 0);
  const auto afterTrash = groups();
  ASSERT_EQ(afterTrash.size(), 1u);
  EXPECT_EQ(afterTrash[0]["items"].size(), 2u);
}

TEST_F(PictureCommandsTest, TextOutputNamesEachGroupsItems) {
  ASSERT_EQ(run({"index"}).status, 0);
  const test::StowletRun result = run({"duplicates"});
  ASSERT_EQ(result.status, 0);
  // Position 0 means that the output starts with this group.
  EXPECT_EQ(result.out.find("Group 1: 3 items, pictures up to "), 0u) << result.out;
  for (const char* title : {"scene", "scene-small", "scene-cropped"}) {
    // The dot after the title matters: without it, "scene" would also be found in the line of
    // "scene-small".
    EXPECT_NE(result.out.find(std::string("· ") + title + "."), std::string::npos) << title;
  }
  EXPECT_EQ(result.out.find("other"), std::string::npos);
}

TEST_F(PictureCommandsTest, ListFiltersByNamedAndExactColour) {
  ASSERT_EQ(run({"index"}).status, 0);
  // Named colours are accepted in any letter case, as "Teal" shows below. The exact shade tried
  // next, #c83530, is 200, 53, 48 against the drawn 208, 49, 45, while #ffff00 is a yellow that no
  // picture contains.
  EXPECT_EQ(titles({"list", "--colour", "red"}), (std::set<std::string>{"red"}));
  EXPECT_EQ(titles({"list", "--colour", "Teal"}), (std::set<std::string>{"teal"}));
  // A shade near the drawn red finds it; one far from every picture finds none.
  EXPECT_EQ(titles({"list", "--colour", "#c83530"}), (std::set<std::string>{"red"}));
  EXPECT_EQ(titles({"list", "--colour", "#ffff00"}), (std::set<std::string>{}));
  // The colour goes with the other filters and with search.
  EXPECT_EQ(titles({"search", "red", "--colour", "white"}), (std::set<std::string>{"red"}));
  // The filters narrow each other: the red picture is not a favourite, so nothing is left.
  EXPECT_EQ(titles({"list", "--colour", "red", "--favourites"}), (std::set<std::string>{}));

  const test::StowletRun bad = run({"list", "--colour", "reddish"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--colour takes red, orange"), std::string::npos) << bad.err;
  // A distance above the accepted range and one that is not a number are both usage errors; 0 is
  // accepted, as the index test shows.
  EXPECT_EQ(run({"duplicates", "--distance", "17"}).status, 2);
  EXPECT_EQ(run({"duplicates", "--distance", "x"}).status, 2);
}

TEST_F(PictureCommandsTest, RepairMakesWhatIsMissingAndDropsRowsOfGoneItems) {
  ASSERT_EQ(run({"index"}).status, 0);
  const fs::path database = root / "library.sqlite";
  const std::string red = idOf("red");
  {
    // The scope closes this connection before the executable opens the same database.
    test::RawDatabase db(database);
    db.exec("DELETE FROM picture_hashes WHERE item_id='" + red + "'");
    db.exec("DELETE FROM picture_colours WHERE item_id='" + red + "'");
    // Rows an older build left behind when it deleted an item.
    db.exec(
        "INSERT INTO picture_hashes(item_id,position,attachment_id,hash) VALUES('GONE',0,'A',1)");
  }
  // Shows that the deletion took effect; without it, finding the picture after the repair would
  // prove nothing.
  EXPECT_EQ(titles({"list", "--colour", "red"}), (std::set<std::string>{}));
  ASSERT_EQ(run({"repair"}).status, 0);
  EXPECT_EQ(titles({"list", "--colour", "red"}), (std::set<std::string>{"red"}));
  test::RawDatabase db(database);
  // scalar gives the value as text, so counts are compared with strings.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM picture_hashes WHERE item_id='GONE'"), "0");
  // user_version is a number that SQLite stores in the database for the application's own use; it
  // has to be 3 after the repair.
  EXPECT_EQ(db.scalar("PRAGMA user_version"), "3");
}

TEST_F(PictureCommandsTest, MergingAGroupKeepsEveryTagCollectionAndWordAndTrashesTheRest) {
  ASSERT_EQ(run({"index"}).status, 0);
  // The three ids are read now because the merge trashes two of the items, and idOf would not find
  // them afterwards.
  const std::string scene = idOf("scene");
  const std::string small = idOf("scene-small");
  const std::string cropped = idOf("scene-cropped");
  // The tags, the collection and the notes are put on the copies and never on the scene itself, so
  // whatever the scene shows later can have come from the merge alone.
  ASSERT_EQ(run({"tag", small, "--add", "sunset"}).status, 0);
  ASSERT_EQ(run({"tag", cropped, "--add", "wallpaper"}).status, 0);
  ASSERT_EQ(run({"collection", "create", "Trips"}).status, 0);
  ASSERT_EQ(run({"collection", "add", "Trips", cropped}).status, 0);
  ASSERT_EQ(run({"edit", small, "--notes", "Seen at the harbour"}).status, 0);

  // Groups are numbered from 1 and there is just one, so 2 is refused as a usage error. The merge
  // that follows still finds its three items.
  EXPECT_EQ(run({"duplicates", "--merge", "2"}).status, 2);
  const test::StowletRun merged = run({"duplicates", "--merge", "1"});
  ASSERT_EQ(merged.status, 0) << merged.err;
  // The original, the largest copy, is kept.
  EXPECT_NE(merged.out.find("Merged 3 items into " + scene.substr(0, 8)), std::string::npos)
      << merged.out;

  const test::StowletRun shown = run({"show", scene, "--json"});
  const auto item = nlohmann::json::parse(shown.out);
  // Compared as a set, so the order in which the merge joins the tags does not matter.
  EXPECT_EQ(std::set<std::string>(item["tags"].begin(), item["tags"].end()),
            (std::set<std::string>{"sunset", "wallpaper"}));
  EXPECT_EQ(item["collectionIDs"].size(), 1u);
  // An item outside the trash may lack the field or hold null in it; both pass.
  EXPECT_FALSE(item.contains("trashedAt") && !item["trashedAt"].is_null());
  // The others are in the trash, whole, and their words find the kept item.
  EXPECT_EQ(titles({"list", "--trash"}), (std::set<std::string>{"scene-small", "scene-cropped"}));
  // The word was in the notes of the small copy. That copy is in the trash, so the search can
  // return the kept scene only if the merge carried the words over.
  EXPECT_EQ(titles({"search", "harbour"}), (std::set<std::string>{"scene"}));
  EXPECT_EQ(titles({"search", "--collection", "Trips", "scene"}), (std::set<std::string>{"scene"}));
  EXPECT_EQ(run({"duplicates"}).out, "No near-identical pictures.\n");

  // Deleted for good, the copies take their pictures' rows with them.
  ASSERT_EQ(run({"delete", small, cropped, "--yes"}).status, 0);
  test::RawDatabase db(root / "library.sqlite");
  // Each of these tables has rows keyed by item, and deleting an item has to clear them in all
  // three.
  for (const char* table : {"picture_hashes", "picture_colours", "recognition_state"}) {
    EXPECT_EQ(db.scalar(std::string("SELECT count(*) FROM ") + table + " WHERE item_id IN ('" +
                        small + "','" + cropped + "')"),
              "0")
        << table;
  }
  // The counterpart of the loop above: the kept item still has its hashes, so the deletion was
  // limited to the two copies.
  EXPECT_NE(db.scalar("SELECT count(*) FROM picture_hashes WHERE item_id='" + scene + "'"), "0");
}

}  // namespace
}  // namespace stowlet
