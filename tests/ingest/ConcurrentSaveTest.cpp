/*
 * Runs saves on threads of their own while the test server holds back a chosen download, to see
 * what may happen meanwhile. The server's handler waits at a gate, so the test knows the request
 * has arrived, acts while the save is under way, and then opens the gate to let it finish. One
 * test deletes the item in that window; the other checks that saves for the same post wait their
 * turn while a save for another post goes ahead.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "IngestFixture.h"
#include "library/CollectionEdits.h"

using namespace stowlet;
using namespace stowlet::test;

namespace {

// A server path whose answer is held back until the test lets it go.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void arrive() {
    std::unique_lock lock(mutex_);
    ++arrivals_;
    changed_.notify_all();
    // open_ stays true, so later arrivals pass at once. The time limit frees the server's thread
    // if a test fails before opening.
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return open_; });
  }
  bool waitForArrival() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return arrivals_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int arrivals_ = 0;
};

class ConcurrentSaveTest : public ::testing::Test, protected IngestFixture {
 protected:
  void serveGated(const std::string& path, Gate& gate) {
    writeJPEG(dir / "gated.jpg", 32, 32);
    const std::string bytes = readFile(dir / "gated.jpg");
    // The bytes are copied into the handler, but the gate is only referenced and must outlive the
    // requests.
    server.get(path, [&gate, bytes](const httplib::Request&, httplib::Response& response) {
      gate.arrive();
      response.set_content(bytes, "image/jpeg");
    });
  }

  CapturePayload postWith(const std::string& requestID, const std::string& postID,
                          const std::string& mediaPath) {
    CapturePayload post = xPost(requestID, postID);
    post.media = std::vector<CaptureMedia>{CaptureMedia(server.url(mediaPath), MediaKind::image)};
    return post;
  }
};

}  // namespace

TEST_F(ConcurrentSaveTest, DeletingTheItemDuringItsDownloadEndsTheSaveQuietly) {
  Gate gate;
  serveGated("/slow.jpg", gate);
  auto saving = std::async(std::launch::async,
                           [&] { return ingest.saveCapture(postWith("r1", "5", "/slow.jpg")); });
  ASSERT_TRUE(gate.waitForArrival());
  // The store serves other operations while the download waits.
  const auto items = store.allItems();
  ASSERT_EQ(items.size(), 1u);
  CollectionEdits(store).setTrashed({items[0].id}, true);
  CollectionEdits(store).permanentlyDelete({items[0].id});
  gate.open();
  // get() rethrows whatever the save threw, so returning at all shows the deletion raised no
  // error.
  const SaveResult result = saving.get();  // no error
  EXPECT_EQ(result.item.id, items[0].id);
  EXPECT_TRUE(store.allItems().empty());
}

TEST_F(ConcurrentSaveTest, SavesOfOneKeyQueueInArrivalOrderWhileOtherKeysRun) {
  Gate gate;
  serveGated("/a1.jpg", gate);
  serveJPEG("/a2.jpg");
  serveJPEG("/a3.jpg");
  serveJPEG("/b.jpg");
  auto first = std::async(std::launch::async,
                          [&] { return ingest.saveCapture(postWith("a1", "1", "/a1.jpg")); });
  ASSERT_TRUE(gate.waitForArrival());
  auto second = std::async(std::launch::async,
                           [&] { return ingest.saveCapture(postWith("a2", "1", "/a2.jpg")); });
  // Gives the second save time to join the queue before the third starts; the order checked below
  // depends on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  auto third = std::async(std::launch::async,
                          [&] { return ingest.saveCapture(postWith("a3", "1", "/a3.jpg")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // Another key is not held up by the first one's slow download.
  const SaveResult other = ingest.saveCapture(postWith("b", "2", "/b.jpg"));
  EXPECT_TRUE(other.item.attachments.at(0).path);
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  gate.open();
  EXPECT_FALSE(first.get().duplicate);
  EXPECT_TRUE(second.get().duplicate);
  const SaveResult last = third.get();
  EXPECT_TRUE(last.duplicate);
  // One item gathers the media of all three saves, one attachment each.
  ASSERT_EQ(last.item.attachments.size(), 3u);
  for (const auto& attachment : last.item.attachments) EXPECT_TRUE(attachment.path);
  // b.jpg was fetched while a1.jpg was held; a2.jpg had to wait for the first save although its
  // own save started before b's.
  EXPECT_EQ(server.targets(),
            (std::vector<std::string>{"/a1.jpg", "/b.jpg", "/a2.jpg", "/a3.jpg"}));
}
