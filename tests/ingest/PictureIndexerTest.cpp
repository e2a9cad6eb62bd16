// The picture tables follow an item's attachments: a capture's pictures get
// their hash, colours and text; when the attachments change (one removed,
// the rest moving up a place), what was stored for the old places goes and
// the new places are read again; an item that is gone leaves nothing.
#include <gtest/gtest.h>

#include "IngestFixture.h"
#include "database/ItemTextTable.h"
#include "database/PictureTable.h"
#include "database/RecognitionTable.h"
#include "ingest/PictureIndexer.h"
#include "ingest/TextIndexer.h"
#include "items/PictureColour.h"
#include "support/PictureFixtures.h"
#include "support/TextPictures.h"

namespace stowlet::test {
namespace {

class PictureIndexerTest : public IngestFixture, public ::testing::Test {
 protected:
  void servePNG(const std::string& path, const std::filesystem::path& file) {
    const std::string bytes = readFile(file);
    server.get(path, [bytes](const httplib::Request&, httplib::Response& response) {
      response.set_content(bytes, "image/png");
    });
  }

  std::vector<std::pair<std::string, std::string>> texts(const std::string& id) {
    auto session = store.lock();
    return ItemTextTable(session).forItem(id);
  }
  std::vector<StoredPicture> pictures(const std::string& id) {
    auto session = store.lock();
    return PictureTable(session).forItem(id);
  }
};

TEST_F(PictureIndexerTest, StoredDataFollowsTheAttachmentsOfTheItem) {
  writeTextPicture(dir / "sign.png", {{"Closed on Mondays"}});
  writeColourBands(dir / "teal.png", {{{26, 158, 154}, 1.0}});
  servePNG("/sign.png", dir / "sign.png");
  servePNG("/teal.png", dir / "teal.png");
  CapturePayload post = xPost("r1", "77");
  post.media = std::vector<CaptureMedia>{CaptureMedia(server.url("/sign.png"), MediaKind::image),
                                         CaptureMedia(server.url("/teal.png"), MediaKind::image)};
  const std::string id = ingest.saveCapture(post).item.id;

  EXPECT_EQ(PictureIndexer(store).indexItem(id), 2u);
  TextIndexer reader(store, RecognitionSettings{});
  EXPECT_EQ(reader.indexItem(id), 2u);
  // Done once: nothing is read again.
  EXPECT_EQ(PictureIndexer(store).indexItem(id), 0u);
  EXPECT_EQ(reader.indexItem(id), 0u);
  auto stored = pictures(id);
  ASSERT_EQ(stored.size(), 2u);
  ASSERT_TRUE(stored[1].fingerprint);
  EXPECT_EQ(nearestColourName(stored[1].fingerprint->colours.at(0).rgb), "teal");
  auto read = texts(id);
  ASSERT_EQ(read.size(), 1u);  // the teal square holds no words
  EXPECT_EQ(read[0].first, "picture:0");
  EXPECT_NE(read[0].second.find("Closed on Mondays"), std::string::npos);

  // The sign is removed: the teal square moves to the first place.
  LibraryItem item = *store.item(id);
  const std::string tealID = item.attachments[1].id;
  item.attachments.erase(item.attachments.begin());
  ASSERT_TRUE(store.persist(item, false));
  EXPECT_EQ(PictureIndexer(store).indexItem(id), 1u);
  EXPECT_EQ(reader.indexItem(id), 1u);
  stored = pictures(id);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].attachmentID, tealID);
  EXPECT_EQ(nearestColourName(stored[0].fingerprint->colours.at(0).rgb), "teal");
  EXPECT_TRUE(texts(id).empty());  // the sign's words went with it

  // Gone for good, the item leaves no rows.
  {
    auto session = store.lock();
    session.erase(id);
  }
  EXPECT_TRUE(pictures(id).empty());
  auto session = store.lock();
  EXPECT_TRUE(RecognitionTable(session).forItem(id).empty());
}

TEST_F(PictureIndexerTest, ReadingGivenUpStoresNothingAndIsDoneWholeNextTime) {
  writeTextPicture(dir / "sign.png", {{"Mind the step"}});
  servePNG("/sign.png", dir / "sign.png");
  CapturePayload post = xPost("r2", "78");
  post.media = std::vector<CaptureMedia>{CaptureMedia(server.url("/sign.png"), MediaKind::image)};
  const std::string id = ingest.saveCapture(post).item.id;
  std::atomic<bool> stop{true};
  RecognitionSettings stopping;
  stopping.stop = &stop;
  EXPECT_EQ(TextIndexer(store, stopping).indexItem(id), 0u);
  EXPECT_TRUE(texts(id).empty());
  {
    auto session = store.lock();
    EXPECT_TRUE(RecognitionTable(session).forItem(id).empty());
  }
  stop = false;
  EXPECT_EQ(TextIndexer(store, stopping).indexItem(id), 1u);
  ASSERT_EQ(texts(id).size(), 1u);
  EXPECT_NE(texts(id)[0].second.find("Mind the step"), std::string::npos);
}

}  // namespace
}  // namespace stowlet::test
