// `stowlet archive` as a person runs it, against a web server at a public
// address (a network namespace of TEST-NET-3), through the real guard.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "StowletProcess.h"
#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "library/SnapshotStore.h"
#include "support/LibraryFixture.h"
#include "support/TempDir.h"
#include "support/TestNetServer.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// The eight bytes are the PNG signature; plain text follows, so the start marks it as a PNG
// although it holds no real image.
const std::string kPicture = std::string("\x89PNG\r\n\x1a\n", 8) + "archived picture";

// A server, a library and three items: one page that exists, one the server doesn't have and one
// in the trash. The executable works on the same library directory that store has open here.
class ArchiveCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so server and store may stay null.
    if (!TestNetServer::available()) GTEST_SKIP() << "needs root and ip for a network namespace";
    server = std::make_unique<TestNetServer>();
    server->serve("/article.html",
                  "<html><head><title>Tide pools</title><link rel=stylesheet href=/site.css>"
                  "<script src=/app.js></script></head><body><nav>Home</nav><article>"
                  "<p>Anemones wait for the barnacle tide.</p><img src=/pool.png>"
                  "<iframe src=/frame.html></iframe></article></body></html>",
                  "text/html");
    // The relative address resolves to /pool.png, the picture the page itself shows.
    server->serve("/site.css", "body{background:url(pool.png)}", "text/css");
    server->serve("/pool.png", kPicture, "image/png");
    store = std::make_unique<LibraryStore>(dir.path() / "library");
    add(kArticle, "Tide pools", server->url("/article.html"));
    add(kGone, "Gone", server->url("/gone.html"));
    add(kTrashed, "Trashed", server->url("/article.html"));
  }

  LibraryItem add(const std::string& id, const std::string& title, const std::string& url,
                  bool trash = false) {
    LibraryItem item = sampleItem(id, title);
    item.id = id;
    item.sourceURL = url;
    if (id == kTrashed || trash) item.trashedAt = 2000;
    EXPECT_TRUE(store->persist(item, true));
    return item;
  }

  StowletRun archive(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"archive"};
    all.insert(all.end(), args.begin(), args.end());
    return runStowlet(dir.path() / "library", all);
  }

  // The ids differ within their first eight characters, the short form that the command prints and
  // accepts.
  const std::string kArticle = "AAAA0001-0000-4000-8000-000000000001";
  const std::string kGone = "BBBB0002-0000-4000-8000-000000000002";
  const std::string kTrashed = "CCCC0003-0000-4000-8000-000000000003";
  // Members are destroyed in reverse order, so the store and the server go before the directory
  // that holds the library.
  TempDir dir;
  std::unique_ptr<TestNetServer> server;
  std::unique_ptr<LibraryStore> store;
};

TEST_F(ArchiveCommand, KeepsEachLinksPageWithoutItsScriptsAndReportsWhatFailed) {
  const StowletRun run = archive({"--missing"});
  // One failed page makes the status 1 although the other was archived.
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("Archived AAAA0001  Tide pools: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("2 resources inside."), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("Could not archive BBBB0002: The website did not return a page to keep."),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("CCCC0003"), std::string::npos);  // trashed items wait

  SnapshotStore snapshots(*store);
  const std::vector<SnapshotRecord> kept = snapshots.list(kArticle);
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(kept[0].source, kSnapshotFetched);
  EXPECT_EQ(kept[0].type, "text/html");
  std::ifstream file(snapshots.location(kept[0]));
  std::stringstream html;
  html << file.rdbuf();
  EXPECT_NE(html.str().find("Anemones wait"), std::string::npos);
  EXPECT_NE(html.str().find("data:image/png;base64,"), std::string::npos);
  EXPECT_EQ(html.str().find("<script"), std::string::npos);
  EXPECT_EQ(html.str().find("<iframe"), std::string::npos);
  // Home from the nav is left out: the readable text holds the article's words alone.
  EXPECT_EQ(snapshots.readableText(kArticle, kept[0].id), "Anemones wait for the barnacle tide.");
  // Leaving scripts and frames out of the saved page isn't enough: they must not be requested
  // either.
  for (const std::string& path : server->requested()) {
    EXPECT_NE(path, "/app.js");
    EXPECT_NE(path, "/frame.html");
  }

  // The words of the page find the item.
  const StowletRun search = runStowlet(dir.path() / "library", {"search", "barnacle"});
  EXPECT_NE(search.out.find("AAAA0001"), std::string::npos) << search.out << search.err;

  // A second run tries only what still has no snapshot.
  server->serve("/gone.html", "<p>Back again</p>", "text/html");
  const StowletRun again = archive({"--missing", "--json"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find(kGone), std::string::npos);
  EXPECT_EQ(again.out.find(kArticle), std::string::npos);
  EXPECT_EQ(snapshots.list(kArticle).size(), 1U);
  EXPECT_EQ(snapshots.list(kGone).size(), 1U);

  // Named, an item is archived again: snapshots of one page over time.
  EXPECT_EQ(archive({"AAAA0001"}).status, 0);
  EXPECT_EQ(snapshots.list(kArticle).size(), 2U);
  // The trashed item still has no snapshot, but it isn't counted among the links.
  EXPECT_EQ(archive({"--missing"}).out, "Every link has a snapshot.\n");
}

// Naming items and --missing exclude each other, and giving neither is the same usage error with
// status 2; an id that matches nothing gives status 1.
TEST_F(ArchiveCommand, SaysWhatItNeeds) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{}, 2, "Name the items to archive, or give --missing"},
      {{"AAAA0001", "--missing"}, 2, "Name the items to archive, or give --missing"},
      {{"FFFF"}, 1, "No item"},
  };
  for (const auto& c : cases) {
    const StowletRun run = archive(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

}  // namespace
