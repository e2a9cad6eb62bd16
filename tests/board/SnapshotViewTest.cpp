// An archived page that tries scripts, handlers, a refresh, a form posting
// to the API and a fetch of it with the cookie, shown by the board in a real
// Chromium (tests/board/page/snapshot-view.mjs): its text shows, nothing of
// it runs or reaches the board, the library is unchanged, and the reader
// view and search see its readable text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "PageScript.h"
#include "board/BoardServer.h"
#include "database/LibraryStore.h"
#include "items/LibraryItem.h"
#include "library/SnapshotStore.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace stowlet;
using namespace stowlet::test;

namespace {

// Every way a page has to act, each reporting to its parent (or marking the
// page) if it ever runs.
constexpr const char* kHostilePage = R"page(<!doctype html>
<html><head><title>Archived</title>
<meta http-equiv="refresh" content="0;url=/api/usage">
<script>document.title = 'script ran'; parent.postMessage('script ran', '*');
fetch('/api/items', {credentials: 'include'}).then((r) => r.text()).then((t) => parent.postMessage('fetched ' + t.length, '*'));
try { parent.document.title = 'reached the board'; } catch (e) { parent.postMessage('blocked ' + e.name, '*'); }</script>
<link rel="stylesheet" href="http://tracker.example.invalid/style.css">
</head>
<body onload="parent.postMessage('onload ran', '*'); document.body.dataset.ran = 'onload'">
<h1 id="mark">Harbour notes, as archived</h1>
<img id="inline" alt="" src="data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==">
<img alt="" src="/api/usage" onerror="parent.postMessage('onerror ran', '*')">
<img alt="" src="http://tracker.example.invalid/pixel.gif">
<form id="post" method="post" action="/api/items/actions"><input name="action" value="trash"></form>
<script>document.getElementById('post').submit(); setTimeout(() => { location = '/api/inbox'; }, 10);</script>
<p>The breakwater holds the harbour against the winter sea.</p>
</body></html>)page";

}  // namespace

TEST(SnapshotViewTest, AnArchivedPageShowsWithoutRunningOrReachingTheBoard) {
  ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "Chromium is missing: run scripts/setup.";
  ASSERT_TRUE(fs::exists(kPageScripts / "node_modules" / "playwright-core"))
      << "playwright-core is missing: run scripts/setup.";
  TempDir dir;
  const fs::path root = dir / "library";
  const fs::path artifacts = builtExecutable("test-artifacts") / "board";
  fs::create_directories(artifacts);
  std::string id;
  {
    LibraryStore store(root);
    LibraryItem link("url:https://example.org/harbour", SourceKind::web, "Harbour notes");
    link.sourceURL = "https://example.org/harbour";
    ASSERT_TRUE(store.persist(link, true));
    id = link.id;
    SnapshotStore(store).add(
        id, kHostilePage,
        SnapshotInput{kSnapshotFromBrowser, "text/html", 1700000000,
                      "Harbour notes, as archived\n\nThe breakwater holds the harbour against the "
                      "winter sea."});
  }

  BoardServer server(root);
  const fs::path signIn = server.writeSignInFile();
  server.start();
  int status = -1;
  const std::string output = runCommand("node " + quoted(kPageScripts / "snapshot-view.mjs") + " " +
                                            quoted(signIn) + " " + quoted(artifacts),
                                        status);
  server.stop();
  ASSERT_EQ(status, 0) << output;
  const nlohmann::json seen = nlohmann::json::parse(output, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << output;

  EXPECT_EQ(seen["heading"], "Harbour notes, as archived");
  EXPECT_EQ(seen["pictureShown"], 1);  // what it carries inline does show
  EXPECT_EQ(seen["messages"], nlohmann::json::array()) << output;
  EXPECT_EQ(seen["frameTitle"], "Archived");
  EXPECT_EQ(seen["aloneTitle"], "Archived");
  EXPECT_TRUE(seen["aloneScriptMark"].is_null());
  EXPECT_NE(seen["aloneURL"].get<std::string>().find("/snapshots/"), std::string::npos);
  EXPECT_EQ(seen["forbiddenRequests"], nlohmann::json::array()) << output;
  // The pictures and the stylesheet that call out were tried and stopped.
  EXPECT_EQ(seen["blockedReasons"], nlohmann::json::array({"csp"})) << output;
  const std::string policy = seen["policy"];
  EXPECT_EQ(policy.rfind("sandbox;", 0), 0u) << policy;
  EXPECT_EQ(policy.find("allow-"), std::string::npos) << policy;
  EXPECT_NE(seen["reader"].get<std::string>().find("The breakwater holds the harbour"),
            std::string::npos);
  EXPECT_NE(seen["searchFound"].get<std::string>().find("Harbour notes"), std::string::npos);

  // Nothing the page tried changed the library.
  LibraryStore store(root);
  ASSERT_TRUE(store.item(id));
  EXPECT_FALSE(store.item(id)->trashedAt);
}
