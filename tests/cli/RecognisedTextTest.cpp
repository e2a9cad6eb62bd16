// Words that only a picture or a PDF holds find their item, as real
// processes on a real library: `stowlet index` reads them, `stowlet search`
// finds them after the items whose own fields match, and a run that was
// stopped goes on where it stopped.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>
#include <vector>

#include "StowletProcess.h"
#include "support/RawDatabase.h"
#include "support/TempDir.h"
#include "support/TextPictures.h"

namespace fs = std::filesystem;

namespace stowlet {
namespace {

class RecognisedTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path files = dir / "files";
    test::writeTextPicture(files / "screenshot.png",
                           {{"Lentil soup with smoked paprika", "Serves four hungry people"}});
    test::writeTextPicture(
        files / "meme.jpg",
        {{"WHEN THE KETTLE FINALLY BOILS"}, "DejaVu Sans Bold 30", 0, 900, 400, 17});
    test::writeScannedPDF(files / "receipt.pdf", {"Hardware store receipt", "Wheelbarrow rental"});
    test::writeTextPDF(files / "notes.pdf", {"Meeting about the greenhouse"});
    // An item whose own title holds a word the pictures hold too.
    test::writeTextPicture(files / "paprika.png", {{"Nothing to see"}});
    ASSERT_EQ(run({"import", files.string()}).status, 0);
  }

  test::StowletRun run(const std::vector<std::string>& args,
                       const test::StowletOptions& options = {}) {
    return test::runStowlet(root, args, options);
  }

  std::vector<std::string> found(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"search", "--json"};
    args.insert(args.end(), words.begin(), words.end());
    const test::StowletRun result = run(args);
    std::vector<std::string> titles;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
      titles.push_back(nlohmann::json::parse(line).at("title").get<std::string>());
    }
    return titles;
  }

  test::TempDir dir;
  fs::path root = dir / "library";
};

TEST_F(RecognisedTextTest, SearchFindsItemsByWordsOnlyTheirPicturesAndPagesHold) {
  EXPECT_TRUE(found({"lentil"}).empty());
  const test::StowletRun index = run({"index"});
  ASSERT_EQ(index.status, 0) << index.err;
  EXPECT_NE(index.out.find("Read the text of 5 pictures and documents of 5 items."),
            std::string::npos)
      << index.out;

  using V = std::vector<std::string>;
  EXPECT_EQ(found({"lentil", "soup"}), V{"screenshot"});
  EXPECT_EQ(found({"kettle"}), V{"meme"});
  EXPECT_EQ(found({"wheelbarrow"}), V{"receipt"});  // the scanned second page
  EXPECT_EQ(found({"greenhouse"}), V{"notes"});     // a text layer
  // The item whose title matches comes before the one whose picture does.
  EXPECT_EQ(found({"paprika"}), (V{"paprika", "screenshot"}));

  test::RawDatabase db(root / "library.sqlite");
  EXPECT_EQ(db.query("SELECT source FROM item_texts ORDER BY source"),
            (V{"pdf:0:1", "pdf:0:1", "pdf:0:2", "picture:0", "picture:0", "picture:0"}));
  // Nothing is read twice.
  EXPECT_NE(run({"index"}).out.find("Read the text of 0 pictures and documents of 5 items."),
            std::string::npos);
}

TEST_F(RecognisedTextTest, RepairReadsWhatIsMissingAndLanguagesAreChecked) {
  ASSERT_EQ(run({"index", "--no-text"}).status, 0);
  EXPECT_TRUE(found({"kettle"}).empty());
  const test::StowletRun bad = run({"index", "--languages", "../eng"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("Text languages are names joined by '+'"), std::string::npos) << bad.err;
  const test::StowletRun missing = run({"index", "--languages", "zzz"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("text recognition data for zzz is not installed"), std::string::npos)
      << missing.err;
  ASSERT_EQ(run({"repair"}).status, 0);
  EXPECT_EQ(found({"kettle"}), std::vector<std::string>{"meme"});
}

}  // namespace
}  // namespace stowlet
