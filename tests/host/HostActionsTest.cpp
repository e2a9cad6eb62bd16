// The host's actions and its error answers, through a real process on
// a real library.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/CaptureIdentity.h"
#include "capture/CapturePayload.h"
#include "database/CaptureInbox.h"
#include "database/LibraryStore.h"
#include "files/LibraryPaths.h"
#include "library/CollectionEdits.h"
#include "support/HostProcess.h"
#include "support/LibraryFixture.h"
#include "support/RawDatabase.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using nlohmann::json;
using stowlet::CaptureInbox;
using stowlet::LibraryStore;
using stowlet::test::HostProcess;
using stowlet::test::RawDatabase;
using stowlet::test::TempDir;

namespace {

// Also sent after each refused message, to see that the host still answers.
const std::string kPing = R"({"action":"ping"})";
// Compared as exact text, so key order and the lack of spaces count. There is no lastReceived
// here; that key is expected once a capture has come in.
const std::string kEmptyPing =
    R"({"ok":true,"status":{"delivered":0,"failed":0,"processing":0,"queued":0},"version":1})";

// A payload that the host accepts, as JSON text. Only the request identifier and the address vary
// between tests.
std::string capturePayload(const std::string& requestID, const std::string& url) {
  return json{{"version", 1},
              {"requestID", requestID},
              {"url", url},
              {"source", "web"},
              {"title", "An article"}}
      .dump();
}

// The payload is spliced in as a JSON object, not as a quoted string, which the host would answer
// with "Capture payload is missing."
std::string captureMessage(const std::string& requestID,
                           const std::string& url = "https://example.com/article") {
  return R"({"action":"capture","payload":)" + capturePayload(requestID, url) + "}";
}

std::string receiptMessage(const std::string& requestID) {
  return json{{"action", "receipt"}, {"requestID", requestID}}.dump();
}

// Repeats a whole piece, which may be a character of several bytes; std::string's own fill
// constructor repeats single bytes only.
std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The json object sorts its keys, so the text starts with "error" whatever the order written here,
// and can be compared with the host's answer byte for byte.
std::string errorAnswer(const std::string& text) {
  return json{{"ok", false}, {"error", text}}.dump();
}

// Gives each test its own directory, library path and running host process. The tests talk to the
// host through its messages and look at the same library from outside, by raw SQL or through a
// store of their own.
class HostActionsTest : public ::testing::Test {
 protected:
  // Runs after each test body, while the members still exist. Input is closed before the wait
  // because the host serves until its input ends. Every test in the fixture thereby also demands a
  // clean exit status and an empty error stream, even after malformed messages.
  ~HostActionsTest() override {
    host.closeInput();
    EXPECT_EQ(host.wait(), 0);
    EXPECT_EQ(host.errorText(), "");
  }

  // Opens a new connection for each call, so the count comes from what is in the database file and
  // not from what the host says.
  std::int64_t inboxRows() {
    RawDatabase db(library / "library.sqlite");
    return std::stoll(db.scalar("SELECT COUNT(*) FROM inbox"));
  }

  // The order of these members matters: library and host are initialised from dir, and destruction
  // in reverse order ends the host before its directory object goes.
  TempDir dir;
  const fs::path library = dir / "Library.stowlet";
  HostProcess host{dir.path(), library};
};

TEST_F(HostActionsTest, PingOnAnEmptyInbox) {
  EXPECT_EQ(host.ask(kPing), kEmptyPing);
  // Keys other than action are ignored.
  EXPECT_EQ(host.ask(R"({"payload":7,"action":"ping","requestID":[]})"), kEmptyPing);
}

TEST_F(HostActionsTest, FirstCaptureIsQueuedAndAcknowledged) {
  EXPECT_EQ(host.ask(captureMessage("r-1")),
            R"({"ack":"persisted","duplicateItem":false,"duplicateRequest":false,"ok":true,)"
            R"("requestID":"r-1","state":"queued"})");
  {
    RawDatabase db(library / "library.sqlite");
    // The row reads as identifier, state, no attempts yet, and 1 for each of the two columns that
    // are still NULL.
    EXPECT_EQ(db.query("SELECT request_id,state,attempts,error IS NULL,result IS NULL FROM inbox"),
              std::vector<std::string>{"r-1|queued|0|1|1"});
    // Both sides are decoded first, so the stored text may differ in key order or spacing as long
    // as it means the same capture.
    EXPECT_EQ(stowlet::decodeCapturePayload(db.scalar("SELECT payload FROM inbox")),
              stowlet::decodeCapturePayload(capturePayload("r-1", "https://example.com/article")));
  }
  const json ping = json::parse(host.ask(kPing));
  EXPECT_EQ(ping["status"]["queued"], 1);
  EXPECT_TRUE(ping["status"]["lastReceived"].is_number()) << ping;
}

TEST_F(HostActionsTest, SameCaptureTwiceGivesOneRow) {
  host.ask(captureMessage("r-1"));
  // The address differs but the identifier is the same, and the identifier alone makes this a
  // repeated request.
  EXPECT_EQ(host.ask(captureMessage("r-1", "https://example.com/other")),
            R"({"ack":"persisted","duplicateItem":false,"duplicateRequest":true,"ok":true,)"
            R"("requestID":"r-1","state":"queued"})");
  EXPECT_EQ(inboxRows(), 1);
  RawDatabase db(library / "library.sqlite");
  // The first payload stays.
  EXPECT_EQ(stowlet::decodeCapturePayload(db.scalar("SELECT payload FROM inbox")).url,
            "https://example.com/article");
}

TEST_F(HostActionsTest, ReceiptFollowsTheRowThroughItsStates) {
  // An identifier the inbox has no row for is a normal answer with the state "unknown", not an
  // error.
  EXPECT_EQ(host.ask(receiptMessage("never-sent")),
            R"({"ok":true,"requestID":"never-sent","result":"","state":"unknown"})");
  host.ask(captureMessage("r-1"));
  EXPECT_EQ(host.ask(receiptMessage("r-1")),
            R"({"ok":true,"requestID":"r-1","result":"","state":"queued"})");

  // The desktop application, in effect: another connection claims the row.
  LibraryStore processor(library);
  // Claims and finishes the row over a separate connection while the host keeps running, so the
  // host has to read the state afresh for each receipt.
  CaptureInbox inbox(processor);
  const auto entry = inbox.claimNext();
  ASSERT_TRUE(entry);
  EXPECT_EQ(host.ask(receiptMessage("r-1")),
            R"({"ok":true,"requestID":"r-1","result":"","state":"processing"})");
  // Sending a capture again while it is being processed reports the state it has now and does not
  // put it back in the queue.
  EXPECT_EQ(json::parse(host.ask(captureMessage("r-1"))),
            json::parse(R"({"ack":"persisted","duplicateItem":false,"duplicateRequest":true,)"
                        R"("ok":true,"requestID":"r-1","state":"processing"})"));

  // No error text means the row ends as "done". The result is JSON kept as a string, which is why
  // its quotes arrive escaped inside the answer.
  inbox.finish(*entry, std::nullopt, false, false);
  EXPECT_EQ(host.ask(receiptMessage("r-1")),
            R"({"ok":true,"requestID":"r-1","result":"{\"duplicate\":false,\"partial\":false}",)"
            R"("state":"done"})");
}

TEST_F(HostActionsTest, FailureTellsWhyTheProcessorCouldNotFileACapture) {
  const auto failure = [&](const std::string& id) {
    return json::parse(host.ask(json{{"action", "failure"}, {"requestID", id}}.dump()));
  };
  EXPECT_EQ(failure("never-sent"),
            (json{{"ok", true}, {"requestID", "never-sent"}, {"error", ""}}));
  host.ask(captureMessage("r-1"));
  host.ask(captureMessage("r-2", "https://example.com/other"));
  LibraryStore processor(library);
  CaptureInbox inbox(processor);
  // The cast gives both list elements the type const char*; a bare nullptr would leave the list
  // without a common type. The checks below rely on claimNext handing out r-1 before r-2.
  for (const char* error : {"The page could not be fetched.", static_cast<const char*>(nullptr)}) {
    const auto entry = inbox.claimNext();
    ASSERT_TRUE(entry);
    inbox.finish(*entry, error ? std::optional<std::string>(error) : std::nullopt, false, false);
  }
  EXPECT_EQ(
      failure("r-1"),
      (json{{"ok", true}, {"requestID", "r-1"}, {"error", "The page could not be fetched."}}));
  // A capture finished without an error answers just like one never sent: the error is an empty
  // string, not a missing key.
  EXPECT_EQ(failure("r-2"), (json{{"ok", true}, {"requestID", "r-2"}, {"error", ""}}));
  // The receipt keeps its bytes.
  EXPECT_EQ(json::parse(host.ask(receiptMessage("r-1"))).size(), 4u);
  // One character over the limit of 128 gets the same words as an unknown action, and so does a
  // missing identifier.
  EXPECT_EQ(host.ask(json{{"action", "failure"}, {"requestID", std::string(129, 'r')}}.dump()),
            errorAnswer("Unsupported native action."));
  EXPECT_EQ(host.ask(R"({"action":"failure"})"), errorAnswer("Unsupported native action."));
}

TEST_F(HostActionsTest, CollectionsListsTheLibrarysCollectionsByName) {
  EXPECT_EQ(host.ask(R"({"action":"collections"})"), R"({"collections":[],"ok":true})");
  {
    // The collections are written through another store while the host runs, and have to appear in
    // its next answer without a restart.
    LibraryStore store(library);
    stowlet::CollectionEdits edits(store);
    edits.createCollection("Field notes");
    edits.createCollection("Recipes");
  }
  const json answer = json::parse(host.ask(R"({"action":"collections"})"));
  EXPECT_EQ(answer.at("ok"), true);
  std::vector<std::string> names = answer.at("collections");
  // Sorted here before the comparison, so the order within the answer is not part of this check.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Field notes", "Recipes"}));
}

TEST_F(HostActionsTest, ReceiptIdentifiersAreLimitedTo128Characters) {
  // "e" with a combining acute accent: one character of three bytes.
  std::string accented;
  // Gives 128 characters in 384 bytes and 256 code points, so a limit counted in either of those
  // would refuse it.
  for (int i = 0; i < 128; ++i) accented += "e\xCC\x81";
  EXPECT_EQ(json::parse(host.ask(receiptMessage(accented))),
            (json{{"ok", true}, {"requestID", accented}, {"result", ""}, {"state", "unknown"}}));
  // The added "e" starts a new character, the 129th.
  EXPECT_EQ(host.ask(receiptMessage(accented + "e")), errorAnswer("Unsupported native action."));
  EXPECT_EQ(json::parse(host.ask(receiptMessage(std::string(128, 'r'))))["state"], "unknown");
  EXPECT_EQ(host.ask(receiptMessage(std::string(129, 'r'))),
            errorAnswer("Unsupported native action."));
}

TEST_F(HostActionsTest, CaptureOfAnItemAlreadyInTheLibraryIsStillQueued) {
  {
    LibraryStore store(library);
    // The item's key is derived from a decoded payload with the same address, so it matches the
    // capture sent below. The request identifier differs, which keeps duplicateRequest false.
    const auto capture =
        stowlet::decodeCapturePayload(capturePayload("r-0", "https://example.com/article"));
    store.persist(stowlet::test::sampleItem(dedupeKey(capture)), true);
  }
  // duplicateItem only informs the sender; the row goes into the inbox all the same.
  EXPECT_EQ(host.ask(captureMessage("r-2")),
            R"({"ack":"persisted","duplicateItem":true,"duplicateRequest":false,"ok":true,)"
            R"("requestID":"r-2","state":"queued"})");
  EXPECT_EQ(inboxRows(), 1);
}

TEST_F(HostActionsTest, EveryErrorAnswerLeavesTheHostServing) {
  struct Case {
    std::string body;
    std::string error;  // empty: the parser's or decoder's own words
  };
  const std::string invalid = "Invalid native message.";
  const std::string unsupported = "Unsupported native action.";
  const std::string missing = "Capture payload is missing.";
  // The rows move through the stages that can refuse a message: parsing, the shape of the message,
  // the action's name, a payload that is an object, decoding, and last the store's rules. Where
  // the wording belongs to the parser, decoder or store, only the form of the answer is checked.
  const Case cases[] = {
      {"{\"action\":", ""},
      {"\"\xFF\"", ""},
      {"ping", ""},
      {R"(["ping"])", invalid},
      {R"([])", invalid},
      {R"({})", invalid},
      {R"({"action":5})", invalid},
      {R"({"action":null})", invalid},
      {R"({"action":"Ping"})", unsupported},
      {R"({"action":"ping "})", unsupported},
      {R"({"action":"claim"})", unsupported},
      {R"({"action":"capture"})", missing},
      {R"({"action":"capture","payload":"{}"})", missing},
      {R"({"action":"capture","payload":null})", missing},
      {R"({"action":"capture","payload":[]})", missing},
      {R"({"action":"capture","requestID":"r-1"})", missing},
      {R"({"action":"receipt"})", unsupported},
      {R"({"action":"receipt","requestID":7})", unsupported},
      {R"({"action":"receipt","requestID":null})", unsupported},
      // The decoder's words.
      {R"({"action":"capture","payload":{"version":1,"url":"https://example.com/","source":"web"}})",
       ""},
      {R"({"action":"capture","payload":{"version":"1","requestID":"r-1","url":"https://example.com/","source":"web"}})",
       ""},
      {R"({"action":"capture","payload":{"version":1,"requestID":"r-1","url":"https://example.com/","source":"Web"}})",
       ""},
      // Validation and address rules, answered by the store.
      {R"({"action":"capture","payload":{"version":2,"requestID":"r-1","url":"https://example.com/","source":"web"}})",
       ""},
      {R"({"action":"capture","payload":{"version":1,"requestID":"r 1","url":"https://example.com/","source":"web"}})",
       ""},
      {R"({"action":"capture","payload":{"version":1,"requestID":"r-1","url":"ftp://example.com/","source":"web"}})",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string answer = host.ask(c.body);
    if (!c.error.empty()) {
      EXPECT_EQ(answer, errorAnswer(c.error));
    } else {
      const json parsed = json::parse(answer);
      // Exactly "ok" and "error", with nothing else alongside.
      EXPECT_EQ(parsed.size(), 2u) << answer;
      EXPECT_EQ(parsed["ok"], false) << answer;
      ASSERT_TRUE(parsed["error"].is_string()) << answer;
      EXPECT_FALSE(parsed["error"].get<std::string>().empty());
    }
    // Comparing with the empty status shows two things at once: the host still serves, and the
    // refused message left nothing in the queue.
    EXPECT_EQ(host.ask(kPing), kEmptyPing);
  }
  EXPECT_EQ(inboxRows(), 0);
}

TEST_F(HostActionsTest, BareScalarsAreRefusedInTheParsersWords) {
  // The parser takes only an object or an array at the top level; anything
  // else is a parse failure, not a message of the wrong shape.
  for (const std::string body : {"5", "\"ping\"", "null", "true", " -0.5e3\n", "\"\""}) {
    SCOPED_TRACE(body);
    const json answer = json::parse(host.ask(body));
    EXPECT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer["ok"], false);
    const std::string error = answer["error"];
    // Separates the two refusals: "[]" parses and gets these words, while a bare 5 or null has to
    // fail earlier, in the parser.
    EXPECT_NE(error, "Invalid native message.");
    EXPECT_TRUE(error.starts_with("[json.exception.parse_error.101]")) << error;
    EXPECT_EQ(host.ask(kPing), kEmptyPing);
  }
  // Text that is no JSON at all gets the same kind of description.
  const std::string notJSON = json::parse(host.ask("5 5"))["error"];
  EXPECT_TRUE(notJSON.starts_with("[json.exception.parse_error.101]")) << notJSON;
}

TEST_F(HostActionsTest, DescriptionsQuotingHugeTokensAreCutAndTheHostServesOn) {
  // Short enough that wrapping it in {"action":...}, 11 more bytes, gives 999,981 and stays within
  // the limit of 1,000,000.
  const std::string digits(999'970, '7');
  const std::string bodies[] = {
      // A frame of exactly the limit whose string never closes.
      "\"" + std::string(999'999, 'a'),
      // A valid number too large for the parser, alone and as a value.
      digits,
      R"({"action":)" + digits + "}",
      // A 600 KB string left open inside a message.
      R"({"action":"capture","payload":{"title":")" + std::string(600'000, 'b'),
      // Invalid UTF-8 deep inside a long string.
      "[\"" + std::string(500'000, 'c') + "\xFF\"]",
      // Open strings of two-byte characters, one byte apart: wherever the cut
      // falls, it falls between characters.
      "[\"" + repeated("\xC3\xA9", 300'000),
      "[ \"" + repeated("\xC3\xA9", 300'000),
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 40));
    // Guards the test's own data: a body over the limit could be refused for its size and never
    // reach the parser.
    ASSERT_LE(body.size(), 1'000'000u);
    ASSERT_TRUE(host.send(body));
    // Uses send and receive instead of ask, so that the size of the raw frame can be measured
    // before it is parsed.
    const std::optional<std::string> frame = host.receive();
    ASSERT_TRUE(frame);
    // The error text may take 1,024 bytes and the JSON around it takes 23. The rest leaves room
    // for escapes, since a quote inside the text costs two bytes in the frame.
    EXPECT_LE(frame->size(), 1'100u);
    const json answer = json::parse(*frame);
    EXPECT_EQ(answer["ok"], false);
    const std::string error = answer["error"];
    EXPECT_LE(error.size(), 1'024u);
    EXPECT_GT(error.size(), 40u) << "the description keeps its beginning";
    EXPECT_TRUE(error.starts_with("[json.exception.")) << error.substr(0, 80);
    // The ellipsis is one character but three bytes in UTF-8, hence the 3.
    EXPECT_EQ(error.substr(error.size() - 3), "…");
    // Looks for the replacement character only where the body was valid UTF-8 throughout. The body
    // with the 0xFF byte is broken before anything is cut, so it proves nothing about the cut.
    if (body.ends_with("\xC3\xA9")) {
      EXPECT_EQ(error.find("\xEF\xBF\xBD"), std::string::npos) << "a character was cut in two";
    }
    EXPECT_EQ(host.ask(kPing), kEmptyPing);
  }
  EXPECT_EQ(inboxRows(), 0);
}

// Runs without the fixture because it needs two hosts on the same library. Both get interleaved
// captures, some under identifiers they share, and the answers are then checked against each other
// and against the stored rows.
TEST(HostConcurrencyTest, TwoHostsOnOneLibraryLoseNoCapture) {
  TempDir dir;
  const fs::path library = dir / "Library.stowlet";
  HostProcess first(dir.path(), library);
  HostProcess second(dir.path(), library);
  constexpr int kOwn = 60;
  constexpr int kShared = 20;

  // Everything is sent before any answer is read, so both hosts write at once.
  std::vector<std::string> firstIDs, secondIDs;
  for (int i = 0; i < kOwn + kShared; ++i) {
    // True for 0, 4, 8 and so on up to 76, which makes 20 of the 80 positions. A shared identifier
    // stands at the same place in both lists, so the two hosts receive it at nearly the same time.
    const bool shared = i % 4 == 0 && i / 4 < kShared;
    firstIDs.push_back(shared ? "s-" + std::to_string(i) : "a-" + std::to_string(i));
    secondIDs.push_back(shared ? "s-" + std::to_string(i) : "b-" + std::to_string(i));
  }
  for (std::size_t i = 0; i < firstIDs.size(); ++i) {
    ASSERT_TRUE(first.send(captureMessage(firstIDs[i], "https://example.com/" + firstIDs[i])));
    ASSERT_TRUE(second.send(captureMessage(secondIDs[i], "https://example.com/" + secondIDs[i])));
  }
  std::set<std::string> inserted;
  int duplicates = 0;
  // Pairs of pointers, so the loop works on the two hosts themselves and not on copies.
  for (auto [host, ids] : {std::pair{&first, &firstIDs}, std::pair{&second, &secondIDs}}) {
    for (const std::string& id : *ids) {
      // Each host answers in the order it was asked, which lets the answers be matched with the
      // identifiers one by one. A missing frame turns into JSON null, which cannot pass the check
      // for "ok".
      const json answer = json::parse(host->receive().value_or("null"));
      ASSERT_EQ(answer["ok"], true) << answer;
      EXPECT_EQ(answer["requestID"], id);
      // Timing decides which host inserts a shared identifier first; the other one has to report a
      // duplicate. The test therefore counts duplicates over both hosts and does not expect them
      // from a particular one.
      if (answer["duplicateRequest"] == true) {
        ++duplicates;
      } else {
        EXPECT_TRUE(inserted.insert(id).second) << "inserted twice: " << id;
      }
    }
  }
  EXPECT_EQ(duplicates, kShared);
  // 2 * 80 - 20 = 140: the 120 identifiers used by one host only, and each of the 20 shared ones
  // once.
  EXPECT_EQ(inserted.size(), 2u * (kOwn + kShared) - kShared);

  RawDatabase db(library / "library.sqlite");
  std::set<std::string> stored;
  for (const std::string& id : db.query("SELECT request_id FROM inbox")) stored.insert(id);
  // What was acknowledged as new must be just what the database holds: a lost capture or a stray
  // row would make the sets differ.
  EXPECT_EQ(stored, inserted);
  // The same closing checks that the fixture's destructor makes, done by hand for both hosts.
  for (HostProcess* host : {&first, &second}) {
    host->closeInput();
    EXPECT_EQ(host->wait(), 0);
    EXPECT_EQ(host->errorText(), "");
  }
}

}  // namespace
