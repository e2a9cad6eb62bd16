// Fetching politely: captures of several hosts processed by workers that
// take them through PoliteClaims, as `stowlet process` does, with their
// downloads paced by one HostPacer, against a real HTTP server that stands
// for several named hosts and records when each request came and went.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "ingest/CaptureIngest.h"
#include "ingest/PoliteClaims.h"
#include "items/LibraryItem.h"
#include "net/HostPacer.h"
#include "support/Clock.h"
#include "support/ErrorSentence.h"
#include "support/LibraryFixture.h"
#include "support/LocalHttpServer.h"
#include "support/RawDatabase.h"
#include "support/TempDir.h"

using namespace stowlet;
using namespace stowlet::test;
using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

struct Visit {
  std::string host;
  Steady::time_point start, end;
  int status = 200;
};

// The server's log of requests by host, and which host refuses when.
class HostLog {
 public:
  // The `refuseFirst` first requests to `host` are answered 429 with
  // Retry-After `retryAfter`.
  void refuse(const std::string& host, int refuseFirst, std::string retryAfter) {
    const std::lock_guard lock(mutex_);
    refusing_[host] = {refuseFirst, std::move(retryAfter)};
  }

  void handle(const httplib::Request& request, httplib::Response& response) {
    Visit visit{request.get_header_value("Host"), Steady::now(), {}, 200};
    std::string retryAfter;
    {
      const std::lock_guard lock(mutex_);
      auto found = refusing_.find(visit.host);
      if (found != refusing_.end() && found->second.first > 0) {
        --found->second.first;
        visit.status = 429;
        retryAfter = found->second.second;
      }
    }
    // Long enough that requests sent at once would overlap.
    std::this_thread::sleep_for(milliseconds(20));
    if (visit.status == 429) {
      response.status = 429;
      response.set_header("Retry-After", retryAfter);
      response.set_content("slow down", "text/plain");
    } else {
      response.set_content("<html><head><title>Page of " + visit.host + "</title></head></html>",
                           "text/html");
    }
    visit.end = Steady::now();
    const std::lock_guard lock(mutex_);
    visits_.push_back(visit);
  }

  std::map<std::string, std::vector<Visit>> byHost() const {
    const std::lock_guard lock(mutex_);
    std::map<std::string, std::vector<Visit>> hosts;
    for (const Visit& visit : visits_) hosts[visit.host].push_back(visit);
    for (auto& [host, visits] : hosts) {
      std::sort(visits.begin(), visits.end(),
                [](const Visit& a, const Visit& b) { return a.start < b.start; });
    }
    return hosts;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> refusing_;
  std::vector<Visit> visits_;
};

// Workers as `stowlet process` runs them: claim politely, save, put off what
// its host refused, finish the rest; until nothing is due or put off.
void processAll(LibraryStore& store, CaptureIngest& ingest, PoliteClaims& claims, int workers) {
  claims.start();
  std::vector<std::jthread> threads;
  for (int n = 0; n < workers; ++n) {
    threads.emplace_back([&] {
      CaptureInbox inbox(store);
      for (;;) {
        std::size_t retired = 0;
        std::optional<QueueEntry> entry = claims.next(retired);
        if (!entry) {
          const auto putOff = claims.soonestPutOff();
          if (!putOff) return;
          std::this_thread::sleep_until(std::min(*putOff, Steady::now() + milliseconds(200)));
          continue;
        }
        std::optional<std::string> failure;
        try {
          ingest.saveCapture(entry->payload);
        } catch (const RateLimitedError& refusal) {
          if (claims.refused(*entry, refusal.until())) continue;
          failure = errorSentence(refusal);
        } catch (const std::exception& error) {
          failure = errorSentence(error);
        }
        inbox.finish(*entry, failure, false, false);
        claims.finished(*entry);
      }
    });
  }
}

double seconds(Steady::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// A library, the server that stands for the hosts and its log, and a run of
// the workers under given limits.
class PoliteProcessingTest : public ::testing::Test {
 protected:
  PoliteProcessingTest() {
    server.get("/page", [this](const httplib::Request& request, httplib::Response& response) {
      log.handle(request, response);
    });
  }

  // Processes the inbox with `workers` workers until nothing is due or put
  // off; the hosts named are served by the server.
  void process(const HostLimits& limits, const std::vector<std::string>& hosts, int workers) {
    pacer = std::make_shared<HostPacer>(limits);
    CaptureIngest ingest(store, server.admittingPolicy(hosts), pacer);
    claims = std::make_unique<PoliteClaims>(store, *pacer);
    processAll(store, ingest, *claims, workers);
  }

  LocalHttpServer server;
  HostLog log;
  TempDir dir;
  LibraryStore store{dir / "library", now};
  CaptureInbox inbox{store};
  std::shared_ptr<HostPacer> pacer;
  std::unique_ptr<PoliteClaims> claims;
};

}  // namespace

TEST_F(PoliteProcessingTest, EachHostKeepsItsLimitsAndARefusingHostHoldsUpNoOther) {
  const std::vector<std::string> hosts{"busy.example", "calm.example", "other.example"};
  // The busy host refuses its first request for a second.
  log.refuse("busy.example", 1, "1");
  constexpr int kPerHost = 6;
  for (int n = 0; n < kPerHost; ++n) {
    for (const std::string& host : hosts) {
      inbox.enqueue(webCapture(host.substr(0, 4) + "-" + std::to_string(n),
                               "http://" + host + "/page?n=" + std::to_string(n)));
    }
  }
  HostLimits limits;
  limits.perHost = 1;
  limits.gap = milliseconds(150);
  const Steady::time_point began = Steady::now();
  process(limits, hosts, 4);

  const auto visits = log.byHost();
  ASSERT_EQ(visits.size(), 3u);
  for (const auto& [host, list] : visits) {
    SCOPED_TRACE(host);
    ASSERT_EQ(list.size(), host == "busy.example" ? kPerHost + 1 : kPerHost);
    for (std::size_t n = 1; n < list.size(); ++n) {
      // Never two at once, and starts a gap apart: the client spaces its
      // starts, and connecting takes a few milliseconds more or less for
      // each request on its way to the server's handler.
      EXPECT_GE(list[n].start, list[n - 1].end) << "request " << n << " overlapped";
      EXPECT_GE(seconds(list[n].start - list[n - 1].start), 0.140) << "request " << n;
    }
  }
  const auto& busy = visits.at("busy.example");
  EXPECT_EQ(busy[0].status, 429);
  EXPECT_GE(seconds(busy[1].start - busy[0].end), 0.99) << "Retry-After was not honoured";
  // The other hosts were done long before the busy one's pause ended.
  for (const char* host : {"calm.example", "other.example"}) {
    EXPECT_LT(visits.at(host).back().end, busy[0].end + milliseconds(1000)) << host;
    // Their six requests took about the gaps they needed, not the pause.
    EXPECT_LT(seconds(visits.at(host).back().start - began), 5 * 0.15 + 0.5) << host;
  }

  // Every capture was saved with its page's title, and the refused one lost
  // no attempt to the refusal.
  RawDatabase db(dir / "library" / "library.sqlite");
  EXPECT_EQ(db.query("SELECT DISTINCT state FROM inbox"), std::vector<std::string>{"done"});
  EXPECT_EQ(db.scalar("SELECT MAX(attempts) FROM inbox"), "1");
  EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM items WHERE json_extract(json,'$.title') LIKE "
                      "'Page of %' AND json_extract(json,'$.captureNote') IS NULL"),
            std::to_string(3 * kPerHost));
}

TEST_F(PoliteProcessingTest, AHostThatNeverStopsRefusingFailsItsCapturesInTheEnd) {
  log.refuse("never.example", 1000, "0");
  inbox.enqueue(webCapture("never-1", "http://never.example/page"));
  HostLimits limits;
  limits.gap = milliseconds(20);
  process(limits, {"never.example"}, 2);
  EXPECT_EQ(log.byHost().at("never.example").size(),
            static_cast<std::size_t>(PoliteClaims::kMostRefusals + 1));
  RawDatabase db(dir / "library" / "library.sqlite");
  EXPECT_EQ(db.scalar("SELECT state || ' ' || attempts FROM inbox"), "failed 1");
}

TEST(HostPacerTest, RetryAfterReadsSecondsAndHTTPDates) {
  const double now = 1'700'000'000;  // 2023-11-14T22:13:20Z
  const struct {
    const char* value;
    std::optional<std::int64_t> milliseconds;
  } cases[] = {
      {"120", 120'000},
      {" 0 ", 0},
      {"Tue, 14 Nov 2023 22:13:50 GMT", 30'000},
      {"Tue, 14 Nov 2023 22:00:00 GMT", 0},  // a date gone by: now
      {"99999999", 6 * 3600 * 1000},         // cut to six hours
      {"-5", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto pause = HostPacer::retryAfter(c.value, now);
    ASSERT_EQ(pause.has_value(), c.milliseconds.has_value());
    if (pause) {
      EXPECT_EQ(pause->count(), *c.milliseconds);
    }
  }
}

TEST(HostPacerTest, PutOffRequestsComeBackOneGapApartAndRefusalsDoubleThePause) {
  HostLimits limits;
  limits.perHost = 1;
  limits.gap = milliseconds(200);
  limits.firstPause = milliseconds(1000);
  HostPacer pacer(limits);
  const Steady::time_point start = Steady::now();
  EXPECT_FALSE(pacer.laterSlot("a.example")) << "an idle host is free";
  pacer.begin("a.example", {});
  const auto first = pacer.laterSlot("a.example");
  const auto second = pacer.laterSlot("a.example");
  ASSERT_TRUE(first && second);
  EXPECT_GE(seconds(*second - *first), 0.199);
  EXPECT_FALSE(pacer.laterSlot("b.example")) << "another host is not held up";
  pacer.end("a.example", 429, "");
  EXPECT_GE(seconds(pacer.readyAt("a.example") - start), 0.99);
  EXPECT_THROW(pacer.begin("a.example", {}), RateLimitedError);
  pacer.end("a.example", 503, "");  // a second refusal in a row, as if one had run
  EXPECT_GE(seconds(pacer.readyAt("a.example") - start), 1.99);
}

TEST_F(PoliteProcessingTest, ASiteThatAsksForALongPauseIsLeftForALaterRunWithNoAttemptSpent) {
  log.refuse("paused.example", 1, "3600");
  inbox.enqueue(webCapture("paused-1", "http://paused.example/page"));
  inbox.enqueue(webCapture("fine-1", "http://fine.example/page"));
  const Steady::time_point began = Steady::now();
  process(HostLimits{}, {"paused.example", "fine.example"}, 2);
  EXPECT_LT(seconds(Steady::now() - began), 10) << "the run waited for the pause";
  EXPECT_EQ(claims->putOffCount(), 1u);
  EXPECT_EQ(log.byHost().at("paused.example").size(), 1u);
  RawDatabase db(dir / "library" / "library.sqlite");
  EXPECT_EQ(db.scalar("SELECT state || ' ' || attempts FROM inbox WHERE request_id='paused-1'"),
            "queued 0");
  EXPECT_GT(std::stod(db.scalar("SELECT next_attempt FROM inbox WHERE request_id='paused-1'")),
            now() + 3500);
  EXPECT_EQ(db.scalar("SELECT state FROM inbox WHERE request_id='fine-1'"), "done");
  // The item was written before its preview was asked for; it waits for it
  // without a note that the preview is unavailable.
  EXPECT_EQ(
      db.scalar("SELECT COUNT(*) FROM items WHERE json_extract(json,'$.captureNote') IS NULL"),
      "2");
}

TEST_F(PoliteProcessingTest, ACaptureOfAnItemBeingSavedWaitsUntilThatSaveIsDone) {
  // Two saves of one page and one of another, in this order. While a worker
  // saves the first, the second must not go to another worker, which could
  // finish it first and make the item from the later save; the other page
  // goes meanwhile.
  inbox.enqueue(webCapture("first", "http://tide.example/page"));
  inbox.enqueue(webCapture("again", "http://tide.example/page"));
  inbox.enqueue(webCapture("other", "http://tide.example/other"));
  pacer = std::make_shared<HostPacer>(HostLimits{});
  PoliteClaims politely(store, *pacer);
  politely.start();
  std::size_t retired = 0;
  const std::optional<QueueEntry> first = politely.next(retired);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->requestID, "first");
  const std::optional<QueueEntry> meanwhile = politely.next(retired);
  ASSERT_TRUE(meanwhile);
  EXPECT_EQ(meanwhile->requestID, "other");
  EXPECT_FALSE(politely.next(retired)) << "the second save went out while the first was saving";
  ASSERT_TRUE(politely.soonestPutOff()) << "the second save was not put off";

  inbox.finish(*first, std::nullopt, false, false);
  politely.finished(*first);
  std::optional<QueueEntry> again;
  for (int tries = 0; tries < 100 && !again; ++tries) {
    std::this_thread::sleep_until(*politely.soonestPutOff());
    again = politely.next(retired);
  }
  ASSERT_TRUE(again);
  EXPECT_EQ(again->requestID, "again");
}
