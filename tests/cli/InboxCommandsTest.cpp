// `stowlet failures`, `status --failed`, `retry-failed`, `retry-media` and
// what `process` reports, on inbox rows made by the real store.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "SeededLibrary.h"
#include "StowletProcess.h"
#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "support/Clock.h"
#include "support/LibraryFixture.h"
#include "support/SampleMedia.h"
#include "support/TempDir.h"

using namespace stowlet;
using namespace stowlet::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Gives each test its own seeded library and a way to run the command on it. Inbox rows are
// written in this process through the real store with a clock set by hand, and then read by the
// child process, which goes by the real time.
class InboxCommandsTest : public ::testing::Test {
 protected:
  SeededLibrary library;
  // The moment from which the made-up times are counted. The child reads the real clock slightly
  // later, so expected texts in minutes allow for a few seconds of running.
  const double base = now();

  // A capture that failed once, an hour from now; one that failed all six
  // attempts; one whose processor stopped long ago; one done; one waiting.
  void fillInbox() {
    // The store's clock reads this variable by reference, so assigning to it moves the store in
    // time. The row from the future comes first: its retry falls due at base + 3610, so none of
    // the later claims, all before base, can pick it up.
    double time = base + 3600;
    LibraryStore store(library.root, [&] { return time; });
    CaptureInbox inbox(store);
    inbox.enqueue(webCapture("failed-1", "https://example.com/broken"));
    inbox.finish(*inbox.claimNext(), "It broke.", false, false);

    time = base - 2000;
    inbox.enqueue(webCapture("gone-1", "https://example.com/gone"));
    // Each round moves the clock past the retry delay, which doubles: 11, 21, 41, 81 and 161
    // seconds separate the six claims. The last failure is thus at base - 2000 + 315 = base -
    // 1685, older than the other rows' last changes.
    for (int attempt = 1; attempt <= 6; ++attempt) {
      const auto entry = inbox.claimNext();
      ASSERT_TRUE(entry);
      ASSERT_EQ(entry->requestID, "gone-1");
      inbox.finish(*entry, "Server said no.", false, false);
      time += 5 * (1 << attempt) + 1;
    }

    time = base - 1000;
    // Claimed and left unfinished. The claim holds for 300 seconds, until base - 700, so by the
    // real time of the child it has run out.
    inbox.enqueue(webCapture("stuck-1", "https://example.com/stuck"));
    ASSERT_EQ(inbox.claimNext()->requestID, "stuck-1");

    // Soon enough after that claim that the stuck row is not due yet.
    time = base - 999;
    inbox.enqueue(webCapture("done-1", "https://example.com/done"));
    const auto done = inbox.claimNext();
    ASSERT_EQ(done->requestID, "done-1");
    inbox.finish(*done, std::nullopt, false, false);
    // Queued last, after the claim for the row above, so that claim could not have taken it
    // instead.
    inbox.enqueue(webCapture("queued-1", "https://example.com/queued"));
  }

  // The store that filled the inbox is a local of fillInbox and is closed by the time the command
  // runs.
  StowletRun stowlet(const std::vector<std::string>& args) {
    return runStowlet(library.root, args);
  }
};

}  // namespace

TEST_F(InboxCommandsTest, FailuresSayWhyAndWhatHappensNext) {
  // The empty case has to be run before the inbox is filled.
  EXPECT_EQ(stowlet({"failures"}).out, "No failed captures.\n");
  fillInbox();
  const StowletRun run = stowlet({"failures"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string& out = run.out;
  // Gives back the position so that the order can be compared. The check is not fatal, because a
  // fatal one cannot be used where a value is returned.
  const auto at = [&](const std::string& text) {
    const auto found = out.find(text);
    EXPECT_NE(found, std::string::npos) << text << "\n" << out;
    return found;
  };
  // Oldest change first.
  const auto stuck = at("https://example.com/stuck\n  Stuck: its processing began ");
  const auto gone = at("https://example.com/gone\n  Failed 6 times, last at ");
  const auto broken = at("https://example.com/broken\n  Failed 1 time, last at ");
  // The last changes lie at base - 1685, base - 1000 and base + 3600, which gives gone, stuck,
  // broken.
  EXPECT_LT(gone, stuck);
  EXPECT_LT(stuck, broken);
  at(" and never finished; the next `stowlet process` takes it up again.\n");
  at("; no more tries until `stowlet retry-failed`.\n  Error: Server said no.\n");
  // The retry is due at base + 3610, a little over 60 minutes after the command runs.
  at("; next try in 60 min.\n  Error: It broke.\n");
  // Looks for the bare words, so neither the waiting nor the finished capture may show up, and no
  // message may use them either.
  EXPECT_EQ(out.find("queued"), std::string::npos);
  EXPECT_EQ(out.find("done"), std::string::npos);

  const StowletRun lines = stowlet({"failures", "--json"});
  std::vector<json> records;
  std::size_t start = 0;
  while (start < lines.out.size()) {
    const std::size_t end = lines.out.find('\n', start);
    records.push_back(json::parse(lines.out.substr(start, end - start)));
    start = end + 1;
  }
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["url"], "https://example.com/gone");
  EXPECT_EQ(records[0]["attempts"], 6);
  // After the sixth failure no further try is planned, so the key is missing and not null or zero.
  EXPECT_FALSE(records[0].contains("nextAttempt"));
  EXPECT_EQ(records[0]["error"], "Server said no.");
  EXPECT_EQ(records[1]["requestID"], "stuck-1");
  EXPECT_EQ(records[1]["state"], "processing");
  EXPECT_EQ(records[1]["attempts"], 1);
  // Times come back from the database to the millisecond or better.
  EXPECT_NEAR(records[1]["nextAttempt"].get<double>(), base - 1000 + 300, 1e-3);
  // An unfinished claim has recorded no error, unlike the two real failures.
  EXPECT_FALSE(records[1].contains("error"));
  EXPECT_EQ(records[2]["state"], "failed");
  EXPECT_NEAR(records[2]["updated"].get<double>(), base + 3600, 1e-3);
  // The first failure waits 10 seconds, the 5 * (1 << 1) of fillInbox without its extra second.
  EXPECT_NEAR(records[2]["nextAttempt"].get<double>(), base + 3610, 1e-3);
}

TEST_F(InboxCommandsTest, StatusCountsItemsBesideTheInbox) {
  fillInbox();
  const StowletRun status = stowlet({"status"});
  EXPECT_EQ(status.status, 0) << status.err;
  // Waiting adds up the one queued and the one claimed capture. The JSON below gives the two
  // apart.
  EXPECT_EQ(status.out,
            "Library: 4 items \u00B7 1 favourite \u00B7 1 in the trash \u00B7 1 collection\n"
            "Inbox: 1 saved \u00B7 2 waiting \u00B7 2 failed\n"
            "`stowlet failures` shows why captures failed.\n");

  const StowletRun failed = stowlet({"status", "--failed"});
  // With the option, the list follows the inbox line directly and takes the place of the hint to
  // run `stowlet failures`.
  EXPECT_NE(failed.out.find(
                "Inbox: 1 saved \u00B7 2 waiting \u00B7 2 failed\nhttps://example.com/gone\n"),
            std::string::npos)
      << failed.out;

  const json object = json::parse(stowlet({"status", "--json", "--failed"}).out);
  EXPECT_EQ(object["items"], 4);
  EXPECT_EQ(object["favourites"], 1);
  EXPECT_EQ(object["trash"], 1);
  EXPECT_EQ(object["collections"], 1);
  EXPECT_EQ(object["library"], library.root.string());
  EXPECT_EQ(object["inbox"]["delivered"], 1);
  EXPECT_EQ(object["inbox"]["queued"], 1);
  EXPECT_EQ(object["inbox"]["processing"], 1);
  EXPECT_EQ(object["inbox"]["failed"], 2);
  // Three beside a failed count of two: the list also holds the stuck capture, whose state is
  // still processing.
  EXPECT_EQ(object["failures"].size(), 3u);
  EXPECT_FALSE(json::parse(stowlet({"status", "--json"}).out).contains("failures"));
}

TEST_F(InboxCommandsTest, RetryFailedSaysWhatItQueued) {
  fillInbox();
  const StowletRun run = stowlet({"retry-failed"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Oldest change first, as in the list of failures. The stuck capture is not among them, since it
  // has not failed.
  EXPECT_EQ(run.out,
            "Queued 2 failed captures again; `stowlet process` tries them:\n"
            "  https://example.com/gone\n"
            "  https://example.com/broken\n");
  const StowletRun left = stowlet({"failures", "--json"});
  // The line that is left is the stuck capture. It also shows that the second retry finds nothing
  // although the list is not empty.
  EXPECT_EQ(std::count(left.out.begin(), left.out.end(), '\n'), 1) << left.out;
  EXPECT_EQ(stowlet({"retry-failed"}).out, "No failed captures to try again.\n");
}

TEST_F(InboxCommandsTest, RetryMediaQueuesTheItemAgain) {
  struct Case {
    std::string id;
    int status;
    std::string out;
    std::string err;
  };
  // The cases run in turn on one library. The first two stop at the id, unknown or ambiguous, and
  // exit with 1. The local file needs nothing and queues nothing. The last two are queued again,
  // one for a missing file and one for its record alone; `cccc` shows that a short id in lower
  // case is enough.
  const Case cases[] = {
      {"NOPE", 1, "", "No item has this id.\n"},
      {"AAAA", 1, "", "The id AAAA matches 2 items (AAAA0001, AAAA0002); type more of it.\n"},
      {"BBBB0003", 0,
       "BBBB0003 is a local file and its original is in the library: there is nothing to "
       "fetch.\n",
       ""},
      {"cccc", 0,
       "Queued https://x.com/someone/status/500 again; `stowlet process` will download its 1 "
       "missing file.\n",
       ""},
      {"AAAA0002", 0,
       "Queued https://x.com/someone/status/200 again; its 1 file is in the library, so `stowlet "
       "process` refreshes only the record.\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const StowletRun run = stowlet({"retry-media", c.id});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  LibraryStore store(library.root);
  // Two of the five cases queue something: the one with the missing file and the one that
  // refreshes its record.
  EXPECT_EQ(CaptureInbox(store).queueStatus().queued, 2);
  // Asking again also clears the error kept on the attachment, before any new download has run.
  EXPECT_FALSE(store.item(kVideoID)->attachments.front().error);
}

TEST_F(InboxCommandsTest, CapturesHeldByAStoppedProcessorAreToldOfWithWhenTheyAreTakenAgain) {
  {
    // A processor claimed two captures a minute ago and was killed.
    double time = base - 60;
    LibraryStore store(library.root, [&] { return time; });
    CaptureInbox inbox(store);
    inbox.enqueue(webCapture("held-1", "https://example.com/held-1"));
    inbox.enqueue(webCapture("held-2", "https://example.com/held-2"));
    // Both claims are left unfinished when the store closes. Made at base - 60 and good for 300
    // seconds, they hold until base + 240, so the child finds them still in force.
    ASSERT_TRUE(inbox.claimNext());
    ASSERT_TRUE(inbox.claimNext());
  }
  const StowletRun run = stowlet({"process"});
  // Captures held elsewhere are no failure, so the exit status stays 0 with nothing processed.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Processed 0 captures: 0 new, 0 already saved, 0 partial, 0 failed.\n"
            "2 captures are held by another processor, at work or stopped before it finished; "
            "if it has stopped, `stowlet process` takes them up again within 4 min (`stowlet "
            "failures` lists them).\n");

  const StowletRun failures = stowlet({"failures"});
  EXPECT_EQ(failures.status, 0) << failures.err;
  for (const char* url : {"https://example.com/held-1", "https://example.com/held-2"}) {
    // The word is `Held` here and `Stuck` in the first test: the difference is whether the 300
    // seconds of the claim have run out.
    EXPECT_NE(failures.out.find(std::string(url) + "\n  Held: a processor took it up "),
              std::string::npos)
        << failures.out;
  }
  const std::string next =
      " and has not finished it; if that processor has stopped, `stowlet process` takes it up "
      "again in 4 min.\n";
  // Counts how often the sentence occurs, since one find would pass with a single capture told of.
  // Just under 240 seconds remain, which the text gives as 4 min.
  std::size_t told = 0;
  for (auto at = failures.out.find(next); at != std::string::npos;
       at = failures.out.find(next, at + 1)) {
    ++told;
  }
  EXPECT_EQ(told, 2u) << failures.out;
  EXPECT_EQ(failures.out.find("No failed captures"), std::string::npos);

  const StowletRun lines = stowlet({"failures", "--json"});
  // Fatal, because the next line cuts out the first record.
  ASSERT_EQ(std::count(lines.out.begin(), lines.out.end(), '\n'), 2) << lines.out;
  const json first = json::parse(lines.out.substr(0, lines.out.find('\n')));
  EXPECT_EQ(first["requestID"], "held-1");
  EXPECT_EQ(first["state"], "processing");
  EXPECT_NEAR(first["nextAttempt"].get<double>(), base - 60 + 300, 1e-3);
}

TEST_F(InboxCommandsTest, ProcessExitsOneWhenACaptureFailed) {
  {
    LibraryStore store(library.root);
    CaptureInbox inbox(store);
    CapturePayload bad = webCapture("bad-1", "https://example.com/x");
    // One character over the limit of 160. The inbox takes the row as it is, and the refusal comes
    // when it is processed.
    bad.collection = std::string(161, 'c');
    inbox.enqueue(bad);
  }
  const StowletRun run = stowlet({"process"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Processed 1 capture: 0 new, 0 already saved, 0 partial, 1 failed.\n"
            "`stowlet failures` shows why.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(stowlet({"process"}).status, 0);  // nothing due now
}

TEST_F(InboxCommandsTest, WatchingWithoutATerminalWritesALinePerCapture) {
  // Started before there is anything to do, so both captures arrive while it is already watching.
  // With one job they are handled one after the other.
  StowletChild watcher(library.root, {"process", "--watch", "--jobs", "1"});
  {
    LibraryStore store(library.root);
    CaptureInbox inbox(store);
    // A private address: saved without any traffic, its preview refused.
    inbox.enqueue(webCapture("web-1", "http://10.0.0.1/article"));
    CapturePayload bad = webCapture("bad-1", "https://example.com/x");
    bad.collection = std::string(161, 'c');
    inbox.enqueue(bad);
  }
  const std::string lines = watcher.waitForLines(2, 30);
  EXPECT_NE(lines.find("Saved: http://10.0.0.1/article\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Failed: https://example.com/x: Use a collection name between 1 and 160 "
                       "characters.\n"),
            std::string::npos)
      << lines;
  const StowletRun stopped = watcher.stop(SIGTERM);
  // The signal ends the watch in an orderly way: the summary is still printed, and the status is 1
  // for the failed capture, not 128 plus the signal number.
  EXPECT_EQ(stopped.status, 1);
  EXPECT_NE(stopped.out.find("Processed 2 captures: 1 new, 0 already saved, 0 partial, 1 failed."),
            std::string::npos)
      << stopped.out;
  EXPECT_EQ(stopped.err, "");
}

// A local file has no address to fetch from: its file on disk is all there
// is, so a retry makes the thumbnails it lacks, and only a lost original
// sends the person to a backup.
TEST(RetryMediaLocalTest, ALocalFileOnDiskIsNotSentToABackup) {
  TempDir dir;
  writePNG(dir / "red.png", 64, 48);
  const fs::path root = dir / "library";
  ASSERT_EQ(runStowlet(root, {"import", (dir / "red.png").string()}).status, 0);
  LibraryItem item;
  {
    LibraryStore store(root);
    // `import` files the item directly, without a `process` run. An empty library makes `at` throw
    // and fails the test.
    item = store.allItems().at(0);
  }
  ASSERT_EQ(item.attachments.size(), 1u);
  ASSERT_TRUE(item.attachments[0].thumbnailPath);
  // Attachment paths are stored relative to the library's root.
  const fs::path thumbnail = root / *item.attachments[0].thumbnailPath;
  const fs::path original = root / *item.attachments[0].path;
  const std::string shortID = item.id.substr(0, 8);
  // remove returns false for a file that is not there, so this also proves that the import had
  // made the thumbnail.
  ASSERT_TRUE(fs::remove(thumbnail));

  const StowletRun made = runStowlet(root, {"retry-media", shortID});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, shortID +
                          " is a local file and its original is in the library: there is nothing "
                          "to fetch; made 1 missing thumbnail anew.\n");
  // The new thumbnail must lie at the recorded path, since the item still refers to it.
  EXPECT_TRUE(fs::exists(thumbnail));
  {
    LibraryStore store(root);
    // The thumbnail is made within the command itself, so no capture is left for `process`.
    EXPECT_EQ(CaptureInbox(store).queueStatus().queued, 0);
  }

  // With the original gone there is neither a source for a thumbnail nor an address to fetch from,
  // so the same command now fails.
  ASSERT_TRUE(fs::remove(original));
  const StowletRun lost = runStowlet(root, {"retry-media", shortID});
  EXPECT_EQ(lost.status, 1);
  EXPECT_EQ(lost.err, "This original must be restored from a backup.\n");
}
