// The first opening of a library that an earlier build wrote builds this
// build's indexes, one per transaction, and says so; meanwhile other clients
// work: a second command lists, a host stores a capture and acknowledges it.
// The test seam holds each index's transaction open, as a large library's
// build would.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "StowletProcess.h"
#include "support/HostProcess.h"
#include "support/RawDatabase.h"
#include "support/TempDir.h"

using namespace stowlet::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kOpeningIndexes =
    "SELECT count(*) FROM sqlite_schema WHERE type='index' AND name IN ('inbox_due',"
    "'inbox_updated','items_title','items_source','items_favourites','items_trashed',"
    "'item_search_item')";

fs::path olderLibrary(const TempDir& dir) {
  fs::path library = dir / "library";
  fs::create_directories(library);
  fs::copy_file(fs::path(STOWLET_FIXTURE_DIR) / "library-v3.sqlite", library / "library.sqlite");
  return library;
}

}  // namespace

TEST(FirstOpeningTest, OthersListAndCaptureWhileTheLibraryIsPrepared) {
  TempDir dir;
  const fs::path library = olderLibrary(dir);
  ASSERT_EQ(RawDatabase(library / "library.sqlite").scalar(kOpeningIndexes), "0");

  std::atomic<bool> preparing = true;
  StowletRun first;
  StowletOptions slow;
  slow.env["STOWLET_TEST_PREPARATION_PAUSE_MS"] = "500";
  std::jthread preparer([&] {
    first = runStowlet(library, {"list", "--sort", "title"}, slow);
    preparing = false;
  });
  // Under way once its first index is in: the second one's transaction holds
  // the write lock now.
  for (int i = 0; i < 400 && RawDatabase(library / "library.sqlite").scalar(kOpeningIndexes) == "0";
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(preparing.load());

  const StowletRun second = runStowlet(library, {"list", "--sort", "title"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("Harbour lantern note 3"), std::string::npos) << second.out;
  EXPECT_EQ(second.err.find("locked"), std::string::npos) << second.err;

  HostProcess host(dir / "host", library);
  const json capture = {{"action", "capture"},
                        {"payload",
                         {{"version", 1},
                          {"requestID", "during-preparation"},
                          {"source", "web"},
                          {"url", "https://example.com/during"},
                          {"title", "During"}}}};
  const json answer = json::parse(host.ask(capture.dump()), nullptr, false);
  EXPECT_EQ(answer.value("ack", ""), "persisted") << answer.dump();
  // Both were served before the preparation ended.
  EXPECT_TRUE(preparing.load());

  preparer.join();
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("Preparing the library for this version… (7 indexes to build)"),
            std::string::npos)
      << first.err;
  EXPECT_NE(first.out.find("Harbour lantern note 3"), std::string::npos) << first.out;
  RawDatabase raw(library / "library.sqlite");
  EXPECT_EQ(raw.scalar(kOpeningIndexes), "7");
  EXPECT_EQ(raw.scalar("SELECT state FROM inbox WHERE request_id='during-preparation'"), "queued");
  EXPECT_EQ(raw.scalar("PRAGMA user_version"), "3");
}

// Prepared once, a library opens without a word.
TEST(FirstOpeningTest, APreparedLibraryOpensQuietly) {
  TempDir dir;
  const fs::path library = olderLibrary(dir);
  const StowletRun first = runStowlet(library, {"status"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("Preparing the library"), std::string::npos) << first.err;
  const StowletRun again = runStowlet(library, {"status"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err.find("Preparing"), std::string::npos) << again.err;
}

// The host never prepares a library itself (the browser waits for its
// answers), and every answer works on the library as it is.
TEST(FirstOpeningTest, TheHostLeavesThePreparationToOthers) {
  TempDir dir;
  const fs::path library = olderLibrary(dir);
  {
    HostProcess host(dir / "host", library);
    const json collections = json::parse(host.ask(R"({"action":"collections"})"), nullptr, false);
    EXPECT_EQ(collections.value("ok", false), true) << collections.dump();
    EXPECT_EQ(collections.at("collections"), json::array({"Kitchen", "Reading"}));
    const json ping = json::parse(host.ask(R"({"action":"ping"})"), nullptr, false);
    EXPECT_EQ(ping.value("ok", false), true) << ping.dump();
  }
  EXPECT_EQ(RawDatabase(library / "library.sqlite").scalar(kOpeningIndexes), "0");
}
