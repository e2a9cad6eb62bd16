/*
 * Exercises the capture queue on a real library database whose clock the tests move by hand, so
 * back-off and expired claims are checked without waiting. A capture is enqueued, claimed by
 * claimNext(), which counts an attempt, and closed by finish(), which marks it done or failed. A
 * failed row falls due again after a delay, and a claimed row that is not finished within 300
 * seconds can be claimed again. Where the interface hides a column or cannot produce a state, the
 * tests read or write the table through a raw connection.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "database/CaptureInbox.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"
#include "support/StowletError.h"

using namespace stowlet;
using namespace stowlet::test;

namespace {

class CaptureInboxTest : public ::testing::Test {
 protected:
  // The order of these members matters: the store belongs to the library, and the inbox works on
  // the store.
  LibraryFixture library;
  LibraryStore& store = library.store();
  CaptureInbox inbox{store};

  // Reads the table through its own connection, so only what was committed shows. Columns are
  // joined by '|', and the last two are 1 where the error or the result is NULL:
  // "r-1|queued|0|1|1" is an untouched capture.
  std::vector<std::string> inboxRows() {
    RawDatabase raw(library.databaseFile());
    return raw.query(
        "SELECT request_id,state,attempts,error IS NULL,result IS NULL FROM inbox ORDER BY "
        "request_id");
  }
};

}  // namespace

TEST_F(CaptureInboxTest, EnqueueStoresOnceAndKeepsTheFirstPayload) {
  EXPECT_TRUE(inbox.enqueue(webCapture("r-1", "https://example.com/first")));
  // The same request ID with another address is refused, not merged or replaced, so a capture sent
  // twice is harmless to the first.
  EXPECT_FALSE(inbox.enqueue(webCapture("r-1", "https://example.com/second")));
  EXPECT_EQ(inboxRows(), std::vector<std::string>{"r-1|queued|0|1|1"});
  const auto entry = inbox.claimNext();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->payload.url, "https://example.com/first");
  // The claim itself counts the attempt; the row still said 0 before it.
  EXPECT_EQ(entry->attempts, 1);
}

TEST_F(CaptureInboxTest, InvalidCaptureIsNotStored) {
  CapturePayload bad = webCapture("r-2");
  // A version the inbox does not accept must fail before anything is written, so that no receipt
  // exists afterwards.
  bad.version = 2;
  EXPECT_THROW(inbox.enqueue(bad), StowletError);
  EXPECT_EQ(inbox.receipt("r-2"), std::nullopt);
  EXPECT_EQ(inbox.receiptResult("r-2"), std::nullopt);
}

TEST_F(CaptureInboxTest, ClaimOrderFollowsLastChange) {
  EXPECT_EQ(inbox.claimNext(), std::nullopt);
  inbox.enqueue(webCapture("first"));
  library.clock.time += 1;
  inbox.enqueue(webCapture("second"));
  library.clock.time += 1;
  auto first = inbox.claimNext();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->requestID, "first");
  // The arguments after the entry are the error, then the duplicate flag, then the partial flag.
  // An error text makes the row failed.
  inbox.finish(*first, "It broke.", false, false);
  // The failed row changed last, so the other one comes first.
  library.clock.time += 60;
  // Sixty seconds exceed the first back-off of 10, so both rows are due and only the time of their
  // last change decides.
  auto second = inbox.claimNext();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->requestID, "second");
  inbox.finish(*second, std::nullopt, true, false);
  EXPECT_EQ(inbox.receipt("second"), "done");
  EXPECT_EQ(inbox.receiptResult("second"), R"({"duplicate":true,"partial":false})");
  auto again = inbox.claimNext();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->requestID, "first");
  EXPECT_EQ(again->attempts, 2);
  // Only done rows remain once that one is finished.
  inbox.finish(*again, std::nullopt, false, true);
  EXPECT_EQ(inbox.claimNext(), std::nullopt);
  // Success after a failure clears the earlier error: the third value is the two attempts' count,
  // the fourth says that the error is NULL again.
  EXPECT_EQ(inboxRows(), (std::vector<std::string>{"first|done|2|1|0", "second|done|1|1|0"}));
}

TEST_F(CaptureInboxTest, FailedRowsBackOffAndStopAfterSixAttempts) {
  inbox.enqueue(webCapture("r"));
  // The delay doubles with each attempt, 10 * 2^(attempt - 1) seconds: the first failure waits 10,
  // the sixth would wait 320.
  const double delays[] = {10, 20, 40, 80, 160, 320};
  for (int attempt = 1; attempt <= 6; ++attempt) {
    SCOPED_TRACE(attempt);
    auto entry = inbox.claimNext();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->attempts, attempt);
    inbox.finish(*entry, "Failed.", false, false);
    EXPECT_EQ(inbox.receipt("r"), "failed");
    // Stops half a second short of the due time, where nothing may be claimed. The further second
    // below passes it by half a second, so the next round can claim.
    library.clock.time += delays[attempt - 1] - 0.5;
    EXPECT_EQ(inbox.claimNext(), std::nullopt) << "due before its back-off ended";
    library.clock.time += 1;
  }
  // The sixth failure is final until the user retries.
  library.clock.time += 100000;
  EXPECT_EQ(inbox.claimNext(), std::nullopt);
  // Starts the count afresh, so the next claim is attempt 1 and the full series of retries is
  // available again.
  inbox.retryFailed();
  auto entry = inbox.claimNext();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->attempts, 1);
}

TEST_F(CaptureInboxTest, BackoffIsCappedAtAnHour) {
  inbox.enqueue(webCapture("r"));
  auto entry = inbox.claimNext();
  ASSERT_TRUE(entry);
  const struct {
    std::int64_t attempts;
    // Attempt 9 gives 10 * 2^8 = 2560 seconds. Attempt 10 would give 5120 and is cut to 3600, and
    // 30 shows that a large count stays at the cap.
    double delay;
  } cases[] = {{9, 2560}, {10, 3600}, {30, 3600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attempts);
    QueueEntry e = *entry;
    // finish() takes the count from the entry it is given, so high counts can be tried without
    // failing that often.
    e.attempts = c.attempts;
    inbox.finish(e, "x", false, false);
    RawDatabase raw(library.databaseFile());
    // The difference of the two columns is the delay itself, whatever the clock says.
    EXPECT_EQ(std::stod(raw.scalar("SELECT next_attempt-updated FROM inbox")), c.delay);
  }
}

TEST_F(CaptureInboxTest, StaleProcessingRowsAreReclaimedAfterFiveMinutes) {
  inbox.enqueue(webCapture("r"));
  ASSERT_TRUE(inbox.claimNext());
  // A claim holds for 300 seconds: at 299 the row still belongs to its claimer, at 301 it may be
  // taken over.
  library.clock.time += 299;
  EXPECT_EQ(inbox.claimNext(), std::nullopt);
  library.clock.time += 2;  // now 301 seconds after the claim
  auto entry = inbox.claimNext();
  ASSERT_TRUE(entry);
  // The abandoned claim counts as an attempt, so the takeover is the second.
  EXPECT_EQ(entry->attempts, 2);
}

TEST_F(CaptureInboxTest, ClaimRetiresAnUndecodablePayloadAndTakesTheNextRow) {
  inbox.enqueue(webCapture("bad"));
  inbox.enqueue(webCapture("good", "https://example.com/good"));
  {
    RawDatabase raw(library.databaseFile());
    // This is valid JSON but lacks required keys. Setting `updated` to 0 makes the row the oldest,
    // so the claim meets it before the good one.
    raw.exec("UPDATE inbox SET payload='{\"version\":1}',updated=0 WHERE request_id='bad'");
  }
  // claimNext() adds to this counter and does not reset it: it stays at 1 when nothing is retired
  // and reaches 2 at the end.
  std::size_t retired = 0;
  const auto entry = inbox.claimNext(retired);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->requestID, "good");
  // The processor hears of the row it failed on the way, and the row tells
  // the one try it had.
  EXPECT_EQ(retired, 1u);
  RawDatabase raw(library.databaseFile());
  EXPECT_EQ(raw.query("SELECT state,attempts,error FROM inbox WHERE request_id='bad'"),
            std::vector<std::string>{"failed|1|The value for key \"requestID\" is missing."});
  EXPECT_FALSE(inbox.claimNext(retired));
  EXPECT_EQ(retired, 1u);
  inbox.finish(*entry, std::nullopt, false, false);
  // No length of time brings the retired row back, although it has had only one attempt.
  library.clock.time += 1e9;
  EXPECT_FALSE(inbox.claimNext());
  EXPECT_EQ(inbox.dueCount(), 0);
  EXPECT_EQ(inbox.queueStatus().failed, 1);
  const auto failures = inbox.failures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_FALSE(failures.front().nextAttempt);  // waits for retryFailed
  // Queued again by hand, it is retired again rather than handed out.
  inbox.retryFailed();
  EXPECT_FALSE(inbox.claimNext(retired));
  EXPECT_EQ(retired, 2u);
  // The count reads 1 and not 2, because retryFailed() started it again before this claim.
  EXPECT_EQ(raw.scalar("SELECT attempts FROM inbox WHERE request_id='bad'"), "1");
  EXPECT_FALSE(inbox.failures().front().nextAttempt);
}

TEST_F(CaptureInboxTest, StatusCountsAndSummary) {
  QueueStatus empty = inbox.queueStatus();
  EXPECT_EQ(empty, QueueStatus{});
  EXPECT_EQ(empty.summary(), "Nothing saved yet.");
  EXPECT_EQ(toJSON(empty).dump(), R"({"delivered":0,"failed":0,"processing":0,"queued":0})");

  // One second between captures gives each its own time, so they are claimed in alphabetical
  // order.
  for (const char* id : {"a", "b", "c", "d", "e", "f"}) {
    inbox.enqueue(webCapture(id));
    library.clock.time += 1;
  }
  // a, b, c done; d failed; e processing; f queued.
  for (int i = 0; i < 5; ++i) {
    auto entry = inbox.claimNext();
    ASSERT_TRUE(entry);
    if (i < 3) inbox.finish(*entry, std::nullopt, false, false);
    if (i == 3) inbox.finish(*entry, "Failed.", false, false);
  }
  const QueueStatus status = inbox.queueStatus();
  EXPECT_EQ(status.delivered, 3);
  EXPECT_EQ(status.failed, 1);
  EXPECT_EQ(status.processing, 1);
  EXPECT_EQ(status.queued, 1);
  // The clock is already a second past the last enqueue, so this time comes from a later change to
  // a row, not from an arrival.
  EXPECT_EQ(status.lastReceived, library.clock.time);
  // Waiting adds the queued and the processing capture, 1 + 1. Parts that are zero are left out,
  // as the summary with only failures shows further down.
  EXPECT_EQ(status.summary(), "3 saved \u00B7 2 waiting \u00B7 1 failed");
  EXPECT_EQ(queueStatusFromJSON(toJSON(status)), status);

  // Rows in a state this build does not know, written by another writer,
  // count nowhere, whichever side of 'done' they sort on.
  {
    RawDatabase raw(library.databaseFile());
    // The states include another letter case, a trailing space, words sorting after 'done', a
    // number, a blob and an empty string. A count by range or by loose comparison would take some
    // of them in.
    raw.exec(
        "INSERT INTO inbox(request_id,payload,state,updated) VALUES"
        "('o1','{}','Done',1),('o2','{}','done ',1),('o3','{}','archived',1),"
        "('o4','{}','zz',1),('o5','{}',7,1),('o6','{}',x'646f6e65',1),('o7','{}','',1)");
  }
  EXPECT_EQ(inbox.queueStatus(), status);

  QueueStatus onlyFailed;
  onlyFailed.failed = 2;
  EXPECT_EQ(onlyFailed.summary(), "2 failed");
  // An answer that lacks some of the counts is rejected instead of being filled with zeros.
  EXPECT_ANY_THROW(queueStatusFromJSON(nlohmann::json::parse(R"({"queued":1})")));
}

TEST_F(CaptureInboxTest, ReceiptsAnswerStateAndResult) {
  inbox.enqueue(webCapture("r-1"));
  EXPECT_EQ(inbox.receipt("r-1"), "queued");
  // An empty string means that the capture is known but has no result yet; an unknown request
  // gives no value.
  EXPECT_EQ(inbox.receiptResult("r-1"), "");
  EXPECT_EQ(inbox.receipt("never"), std::nullopt);
}

TEST_F(CaptureInboxTest, CaptureExistsByIdentity) {
  EXPECT_FALSE(inbox.captureExists(webCapture("r", "https://Example.com/a#frag")));
  store.persist(sampleItem("url:https://example.com/a"), true);
  EXPECT_TRUE(inbox.captureExists(webCapture("r", "https://Example.com/a#frag")));
}

TEST_F(CaptureInboxTest, TwoStoresClaimEveryRowExactlyOnce) {
  constexpr int kRows = 60;
  for (int i = 0; i < kRows; ++i) inbox.enqueue(webCapture("r" + std::to_string(i)));
  // A second store on the same database, so the two threads compete through the database and not
  // through a shared object.
  auto other = library.openAgain();
  std::mutex seenMutex;
  // A multiset keeps repeats. A row claimed twice would make 61 entries with 60 distinct ones, and
  // the size checks below would fail.
  std::multiset<std::string> seen;
  auto drain = [&](LibraryStore& s) {
    // Each thread goes on until nothing is left to claim, finishing every row before it takes
    // another.
    while (auto entry = CaptureInbox(s).claimNext()) {
      {
        std::lock_guard lock(seenMutex);
        seen.insert(entry->requestID);
      }
      CaptureInbox(s).finish(*entry, std::nullopt, false, false);
    }
  };
  std::thread a([&] { drain(store); });
  std::thread b([&] { drain(*other); });
  a.join();
  b.join();
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
  EXPECT_EQ(inbox.queueStatus().delivered, kRows);
}

TEST_F(CaptureInboxTest, FailuresListFailedAndStuckCapturesWithTheirNextTry) {
  EXPECT_TRUE(inbox.failures().empty());
  EXPECT_EQ(inbox.dueCount(), 0);
  const double start = library.clock.time;
  inbox.enqueue(webCapture("a", "https://example.com/a"));
  library.clock.time += 1;
  inbox.enqueue(webCapture("b", "https://example.com/b"));
  EXPECT_EQ(inbox.dueCount(), 2);

  library.clock.time = start + 2;
  // Claims a, the older row, and fails it at start + 2. Its first back-off of 10 seconds ends at
  // start + 12, as expected below.
  inbox.finish(*inbox.claimNext(), "Broke.", false, false);
  library.clock.time = start + 3;
  const auto b = inbox.claimNext();
  ASSERT_EQ(b->requestID, "b");
  const CaptureFailure a{"a",        "failed", "https://example.com/a", 1, start + 2,
                         start + 12, "Broke."};
  EXPECT_EQ(inbox.failures(), std::vector<CaptureFailure>{a});
  // Neither row is due: a waits out its back-off and b is held by its claim.
  EXPECT_EQ(inbox.dueCount(), 0);

  // Five minutes on, b's processor counts as gone and a is due again.
  library.clock.time = start + 304;
  // For a stuck capture the next try is the moment its claim ran out, 3 + 300 = 303 seconds after
  // the start.
  const CaptureFailure stuck{"b",         "processing", "https://example.com/b", 1, start + 3,
                             start + 303, std::nullopt};
  EXPECT_EQ(inbox.failures(), (std::vector<CaptureFailure>{a, stuck}));
  EXPECT_EQ(inbox.dueCount(), 2);

  // After the last attempt only retryFailed brings it back.
  inbox.finish(*b, std::nullopt, false, false);
  for (int attempt = 2; attempt <= 6; ++attempt) {
    // 400 seconds is more than any delay needed here, the longest being the 160 after the fifth
    // attempt.
    library.clock.time += 400;
    const auto entry = inbox.claimNext();
    ASSERT_EQ(entry->requestID, "a");
    inbox.finish(*entry, "Broke again.", false, false);
  }
  const auto failures = inbox.failures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures.front().attempts, 6);
  EXPECT_EQ(failures.front().nextAttempt, std::nullopt);
  EXPECT_EQ(failures.front().error, "Broke again.");
  // Longer than the one-hour cap, so the row is out of attempts and not merely waiting.
  library.clock.time += 4000;
  EXPECT_EQ(inbox.dueCount(), 0);
  inbox.retryFailed();
  EXPECT_TRUE(inbox.failures().empty());
  EXPECT_EQ(inbox.dueCount(), 1);

  // A payload that is not JSON still lists its row, without an address.
  RawDatabase raw(library.databaseFile());
  raw.exec(
      "INSERT INTO inbox(request_id,payload,state,attempts,updated,next_attempt,error) "
      "VALUES('raw','not json','failed',1,0,0,'Unreadable.')");
  const auto listed = inbox.failures();
  // Only the unreadable row is listed, because a is queued again and no longer counts as a
  // failure.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.front().requestID, "raw");
  EXPECT_EQ(listed.front().url, std::nullopt);
  EXPECT_EQ(listed.front().error, "Unreadable.");
}

TEST_F(CaptureInboxTest, HeldCapturesAreThoseClaimedWithinTheClaimsTime) {
  const double start = library.clock.time;
  inbox.enqueue(webCapture("a", "https://example.com/a"));
  inbox.enqueue(webCapture("b", "https://example.com/b"));
  inbox.enqueue(webCapture("c", "https://example.com/c"));
  EXPECT_TRUE(inbox.heldCaptures().empty()) << "queued captures are held by nobody";
  // A processor claims all three, finishes one, and is killed.
  ASSERT_EQ(inbox.claimNext()->requestID, "a");
  library.clock.time = start + 10;
  ASSERT_EQ(inbox.claimNext()->requestID, "b");
  // The third claim is c, taken and finished in one statement, so it must not appear among the
  // held captures.
  inbox.finish(*inbox.claimNext(), std::nullopt, false, false);

  library.clock.time = start + 200;
  // A held capture reports when its claim ends as its next try: a at 0 + 300, b at 10 + 300.
  const CaptureFailure a{"a",         "processing", "https://example.com/a", 1, start,
                         start + 300, std::nullopt};
  const CaptureFailure b{"b",         "processing", "https://example.com/b", 1, start + 10,
                         start + 310, std::nullopt};
  EXPECT_EQ(inbox.heldCaptures(), (std::vector<CaptureFailure>{a, b}));
  EXPECT_TRUE(inbox.failures().empty());
  EXPECT_EQ(inbox.dueCount(), 0);

  // Once a claim runs out its capture is stuck instead, and due: listed by
  // failures(), never by both.
  library.clock.time = start + 305;
  // At 305 the claim on a is over and that on b has five seconds left, so each list holds exactly
  // one of them.
  EXPECT_EQ(inbox.heldCaptures(), std::vector<CaptureFailure>{b});
  EXPECT_EQ(inbox.failures(), std::vector<CaptureFailure>{a});
  EXPECT_EQ(inbox.dueCount(), 1);
  library.clock.time = start + 311;
  EXPECT_TRUE(inbox.heldCaptures().empty());
  EXPECT_EQ(inbox.failures(), (std::vector<CaptureFailure>{a, b}));
}

TEST_F(CaptureInboxTest, ACaptureOutwaitsALockHeldLongerThanTheBusyTimeout) {
  RawDatabase other(library.databaseFile());
  // IMMEDIATE takes the write lock at once, before the thread starts, so the enqueue below is sure
  // to meet it.
  other.exec("BEGIN IMMEDIATE");
  other.exec("UPDATE inbox SET state=state");
  // Another process busy for longer than one wait for the lock lasts.
  std::thread busy([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10'500));
    other.exec("COMMIT");
  });
  bool stored = false;
  // The enqueue has to keep trying past one busy timeout and then succeed. An exception would be
  // caught here, so the thread is joined in either case; destroying it unjoined would end the
  // program.
  EXPECT_NO_THROW(stored = inbox.enqueue(webCapture("busy-1")));
  busy.join();
  EXPECT_TRUE(stored);
  EXPECT_EQ(inboxRows(), std::vector<std::string>{"busy-1|queued|0|1|1"});
}

TEST_F(CaptureInboxTest, RecentFailuresComeNewestFirstWithinTheLimitAndProcessingOnesApart) {
  EXPECT_TRUE(inbox.recentFailures(50).empty());
  const double start = library.clock.time;
  for (const char* id : {"a", "b", "c", "d"}) {
    inbox.enqueue(webCapture(id, std::string("https://example.com/") + id));
  }
  // a, b and c fail one after another; d is being processed.
  for (int i = 0; i < 3; ++i) {
    // The failures fall at start + 10, 11 and 12, so each has its own time and newest first is c,
    // b, a.
    library.clock.time = start + 10 + i;
    inbox.finish(*inbox.claimNext(), "Broke " + std::to_string(i) + ".", false, false);
  }
  library.clock.time = start + 20;
  // The back-off of a ends at this very moment, but d has gone unchanged for longer and is taken
  // first.
  ASSERT_EQ(inbox.claimNext()->requestID, "d");

  const auto recent = inbox.recentFailures(2);
  ASSERT_EQ(recent.size(), 2u);
  const CaptureFailure c{"c",        "failed",  "https://example.com/c", 1, start + 12,
                         start + 22, "Broke 2."};
  EXPECT_EQ(recent.front(), c);
  EXPECT_EQ(recent.back().requestID, "b");
  EXPECT_EQ(inbox.recentFailures(50).size(), 3u);
  // A stuck capture is not a failure here: its address shows as processing.
  library.clock.time = start + 1000;
  EXPECT_EQ(inbox.recentFailures(50).size(), 3u);
  EXPECT_EQ(inbox.processingAddresses(20), std::vector<std::string>{"https://example.com/d"});
  EXPECT_TRUE(inbox.processingAddresses(0).empty());

  // Unreadable payloads list their rows without an address.
  RawDatabase raw(library.databaseFile());
  // The far-future `updated` makes these rows the newest, so a limit of 1 must pick 'raw'. Six
  // attempts are the maximum, so its next try is empty although the column holds 0.
  raw.exec(
      "INSERT INTO inbox(request_id,payload,state,attempts,updated,next_attempt,error) "
      "VALUES('raw','not json','failed',6,99999999999,0,NULL),"
      "('busy','not json','processing',1,99999999999,0,NULL)");
  const CaptureFailure unreadable{"raw",       "failed",     std::nullopt, 6,
                                  99999999999, std::nullopt, std::nullopt};
  EXPECT_EQ(inbox.recentFailures(1), std::vector<CaptureFailure>{unreadable});
  // An unreadable payload gives an empty string here, where a CaptureFailure has no address at
  // all. The row keeps its place, so the number of captures being processed stays right.
  EXPECT_EQ(inbox.processingAddresses(20), (std::vector<std::string>{"https://example.com/d", ""}));
  const auto captures = inbox.processingCaptures(20);
  ASSERT_EQ(captures.size(), 2u);
  EXPECT_EQ(captures[1], (CaptureInbox::Processing{"", ""}));
}
